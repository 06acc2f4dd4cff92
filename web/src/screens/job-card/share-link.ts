// Copying a posting's share link. The web view lets a page write to the
// clipboard only within the user's click, and the link comes from a request:
// the write starts at once with the link as a promise, and the posting's own
// address takes its place when the request fails.
import { api } from '../../services/api';

const asText = (text: string) => new Blob([text], { type: 'text/plain' });

async function shareUrlOf(jobId: number, fallback: string): Promise<string> {
  try {
    const { share_url: shareUrl } = await api.jobs.share(jobId);
    return shareUrl || fallback;
  } catch {
    return fallback;
  }
}

// True when one of the writes succeeded.
export async function copyShareLink(job: { id: number; url: string }): Promise<boolean> {
  try {
    const link = shareUrlOf(job.id, job.url);
    await navigator.clipboard.write([new ClipboardItem({ 'text/plain': link.then(asText) })]);
    return true;
  } catch {
    try {
      await navigator.clipboard.writeText(job.url);
      return true;
    } catch {
      return false;
    }
  }
}
