// The survey dialog against the stand-in service: what it receives as the
// answer, and the dialog's answers to failed submissions.
import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeNative } from '../../native/testing/fake-native';
import { configureApi } from '../../services/api';
import { installNativeOver, StandIn } from '../../testing/stand-in';
import { SurveyModal } from './survey-modal';

const status = { should_show: true, question: 'Would you recommend Talvexia to a friend?', days_since_signup: 9, attempt_number: 1 };

let standIn: StandIn;
let native: FakeNative;
let token: string;
let onComplete: ReturnType<typeof vi.fn<() => void>>;

beforeAll(async () => {
  standIn = await StandIn.start();
  token = (await standIn.signIn('sam@example.test')).access_token;
}, 30_000);
afterAll(() => standIn.stop());
beforeEach(async () => {
  ({ native } = installNativeOver(standIn));
  configureApi({ getIdToken: async () => token, clearSession: async () => {} });
  await standIn.control('/faults', undefined, 'DELETE');
  await standIn.forgetRecords();
  onComplete = vi.fn<() => void>();
});
afterEach(() => native.uninstall());

const answers = async () => (await standIn.records<{ body: unknown }>('survey_answers')).map((record) => record.body);
const failSubmissions = (count: number) => standIn.fault({ path: '/api/survey/submit', status: 500, body: '{"detail":"down"}', count });

function showSurvey() {
  render(<SurveyModal status={status} onComplete={onComplete} />);
  return userEvent.setup({ delay: null });
}

describe('answering', () => {
  it.each([
    { choice: 'Not yet', typed: '', heading: 'Thanks for letting us know', placeholder: 'e.g., More job categories would help...', sent: { answer: 'no', feedback_text: null } },
    { choice: 'Not yet', typed: '   ', heading: 'Thanks for letting us know', placeholder: 'e.g., More job categories would help...', sent: { answer: 'no', feedback_text: null } },
    { choice: 'Yes', typed: '  the real-time alerts  ', heading: 'Good to hear.', placeholder: 'e.g., I like the real-time alerts.', sent: { answer: 'yes', feedback_text: 'the real-time alerts' } },
  ])('"$choice" with "$typed" sends $sent', async ({ choice, typed, heading, placeholder, sent }) => {
    const user = showSurvey();
    expect(screen.getByRole('dialog', { name: 'Quick Question' })).toHaveAttribute('aria-modal', 'true');
    expect(screen.getByText(status.question)).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: choice }));
    expect(screen.getByRole('dialog', { name: heading })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Yes' })).toBeNull();
    const box = screen.getByRole('textbox', { name: 'Feedback' });
    expect(box).toHaveAttribute('placeholder', placeholder);
    if (typed) await user.type(box, typed);
    await user.click(screen.getByRole('button', { name: 'Submit' }));
    await vi.waitFor(() => expect(onComplete).toHaveBeenCalledOnce());
    expect(await answers()).toEqual([{ ...sent, platform: 'windows' }]);
  });

  it('takes at most 2,000 characters as the page counts them', async () => {
    const user = showSurvey();
    await user.click(screen.getByRole('button', { name: 'Yes' }));
    const box = screen.getByRole('textbox', { name: 'Feedback' });
    fireEvent.change(box, { target: { value: '📊'.repeat(1001) } });
    expect(box).toHaveValue('📊'.repeat(1000));
    expect(screen.getByText('2000/2000')).toBeInTheDocument();
    await user.type(box, 'x');
    expect(box).toHaveValue('📊'.repeat(1000));
  });

  it('sends once while a submission is under way', async () => {
    const user = showSurvey();
    await user.click(screen.getByRole('button', { name: 'Not yet' }));
    await user.click(screen.getByRole('button', { name: 'Submit' }));
    const busy = screen.getByRole('button', { name: 'Submitting...' });
    expect(busy).toBeDisabled();
    await user.click(busy);
    await vi.waitFor(() => expect(onComplete).toHaveBeenCalledOnce());
    expect(await answers()).toHaveLength(1);
  });
});

describe('failed submissions', () => {
  it('says to try again, then offers "Skip" after the second failure; a later success closes it with the comment kept', async () => {
    await failSubmissions(2);
    const user = showSurvey();
    await user.click(screen.getByRole('button', { name: 'Yes' }));
    await user.type(screen.getByRole('textbox', { name: 'Feedback' }), 'alerts');

    await user.click(screen.getByRole('button', { name: 'Submit' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(/^Failed to submit\. Please try again\.$/);
    expect(screen.queryByRole('button', { name: 'Skip' })).toBeNull();

    await user.click(screen.getByRole('button', { name: 'Submit' }));
    await vi.waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent(/^Still having trouble\. You can skip for now\.$/));
    expect(screen.getByRole('button', { name: 'Skip' })).toBeInTheDocument();
    expect(onComplete).not.toHaveBeenCalled();

    await user.click(screen.getByRole('button', { name: 'Submit' }));
    await vi.waitFor(() => expect(onComplete).toHaveBeenCalledOnce());
    expect(await answers()).toEqual([{ answer: 'yes', feedback_text: 'alerts', platform: 'windows' }]);
  });

  it('draws all four buttons in DM Mono capitals', async () => {
    await failSubmissions(2);
    const user = showSurvey();
    const capitals = (name: string) => expect(screen.getByRole('button', { name }), name).toHaveClass('font-mono', 'uppercase');
    capitals('Yes');
    capitals('Not yet');
    await user.click(screen.getByRole('button', { name: 'Not yet' }));
    await user.click(screen.getByRole('button', { name: 'Submit' }));
    await screen.findByRole('alert');
    await user.click(screen.getByRole('button', { name: 'Submit' }));
    for (const name of ['Skip', 'Submit']) await vi.waitFor(() => capitals(name));
  });

  it('"Skip" closes it without sending anything', async () => {
    await failSubmissions(2);
    const user = showSurvey();
    await user.click(screen.getByRole('button', { name: 'Not yet' }));
    await user.click(screen.getByRole('button', { name: 'Submit' }));
    await screen.findByText('Failed to submit. Please try again.');
    await user.click(screen.getByRole('button', { name: 'Submit' }));
    await user.click(await screen.findByRole('button', { name: 'Skip' }));
    expect(onComplete).toHaveBeenCalledOnce();
    expect(await answers()).toEqual([]);
    expect(await standIn.requests('api', '/api/survey/submit')).toHaveLength(2);
  });
});

it('cannot be dismissed by a click outside or by a key', async () => {
  const user = showSurvey();
  for (const step of ['question', 'feedback']) {
    const overlay = screen.getByRole('dialog');
    await user.click(overlay);
    await user.keyboard('{Escape}{Enter}{Backspace}');
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    if (step === 'question') await user.click(screen.getByRole('button', { name: 'Not yet' }));
  }
  expect(onComplete).not.toHaveBeenCalled();
  expect(await standIn.requests('api', '/api/survey/submit')).toHaveLength(0);
});
