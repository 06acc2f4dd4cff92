// The survey status as the service (or anyone in its place) may send it:
// reading it never throws past the reader, and a survey it asks for shows
// its question as text.
import { render } from '@testing-library/react';
import fc from 'fast-check';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SurveyModal } from '../../screens/survey';
import { answerRecord, anyValue, expectNoMarkup, field, hostileText } from '../../testing/hostile-answers';
import { apiRequest } from './client';
import { api } from './endpoints';

vi.mock('./client', async (original) => ({ ...(await original<typeof import('./client')>()), apiRequest: vi.fn() }));

const status = answerRecord({
  should_show: field(fc.boolean(), 6),
  question: field(hostileText),
  days_since_signup: field(fc.nat()),
  attempt_number: field(fc.nat()),
});

afterEach(() => vi.mocked(apiRequest).mockReset());

describe('the survey status from the service', () => {
  it('is read without throwing, and a survey shown asks its question as text', async () => {
    await fc.assert(
      fc.asyncProperty(fc.oneof({ weight: 4, arbitrary: status }, { weight: 1, arbitrary: anyValue }), async (answer) => {
        vi.mocked(apiRequest).mockResolvedValue(answer);
        const read = await api.surveys.getStatus();
        expect(typeof read.should_show).toBe('boolean');
        if (!read.should_show) return;
        const { container, unmount } = render(<SurveyModal status={read} onComplete={() => {}} />);
        expectNoMarkup(container);
        const question = read.question.trim().replace(/\s+/g, ' ');
        if (question) expect(container).toHaveTextContent(question);
        unmount();
      }),
      { numRuns: 300 },
    );
  });
});
