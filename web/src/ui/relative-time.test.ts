import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { relativeTime } from './relative-time';

const now = new Date('2026-03-10T12:00:00Z').getTime();
const second = 1000;
const minute = 60 * second;
const hour = 60 * minute;
const day = 24 * hour;

describe('relativeTime', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(now);
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    [59 * second, 'now'],
    [60 * second, '1m'],
    [59 * minute + 59 * second, '59m'],
    [60 * minute, '1h'],
    [23 * hour + 59 * minute, '23h'],
    [24 * hour, '1d'],
    [6 * day + 23 * hour, '6d'],
    [-5 * minute, 'now'],
  ])('%i ms ago reads %s', (age, text) => {
    expect(relativeTime(new Date(now - age))).toBe(text);
  });

  it('gives the short date of the locale from seven days on', () => {
    const date = new Date(now - 7 * day);
    expect(relativeTime(date)).toBe(date.toLocaleDateString(undefined, { dateStyle: 'short' }));
    expect(relativeTime(date)).not.toMatch(/^\d+d$/);
  });

  it('takes the service\'s date texts and epoch milliseconds alike', () => {
    expect(relativeTime(new Date(now - 3 * hour).toISOString())).toBe('3h');
    expect(relativeTime(now - 2 * day)).toBe('2d');
  });
});
