// A short text of a date's age: "now", "5m", "3h", "2d", then the date itself.
export function relativeTime(date: Date | string | number): string {
  const then = new Date(date);
  const minutes = Math.floor((Date.now() - then.getTime()) / 60_000);
  const hours = Math.floor(minutes / 60);
  const days = Math.floor(hours / 24);
  if (minutes < 1) return 'now';
  if (minutes < 60) return `${minutes}m`;
  if (hours < 24) return `${hours}h`;
  if (days < 7) return `${days}d`;
  return then.toLocaleDateString(undefined, { dateStyle: 'short' });
}
