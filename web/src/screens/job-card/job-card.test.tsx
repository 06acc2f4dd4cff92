// The job card: its layout rules, the application chip, the apply area and
// résumé menu, what counts as a card click, the flash, the share link over the
// stand-in service, and the right-click open.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeNative } from '../../native/testing/fake-native';
import { analytics } from '../../services/analytics';
import { api, configureApi, type ApplyStatus, type JobViewModel, type Resume } from '../../services/api';
import { installNativeOver, StandIn } from '../../testing/stand-in';
import { applicationChip, type ChipFields } from './application-chip';
import { copiedShownMs, flashMs, JobCard, type JobCardProps } from './job-card';

const job: JobViewModel = {
  id: 4242,
  title: 'Platform Engineer',
  company: 'acme',
  location: 'Berlin',
  salary: 'EUR 70k - 90k',
  url: 'https://jobs.example.test/4242',
  logo: '',
  isUnread: true,
  isNotInterested: false,
  isApplied: false,
  isApplySupported: true,
  createdAt: new Date(0),
  notificationId: 9,
  skills: ['Go', 'Kubernetes', 'Terraform', 'Rust', 'SQL'],
  skillCount: 9,
};

const resumes: Resume[] = [
  { id: 301, title: 'General', is_default: false },
  { id: 302, title: 'Backend focus', is_default: true },
];

function renderCard(changes: Partial<JobCardProps> = {}) {
  const props: JobCardProps = {
    job,
    onClick: vi.fn(),
    timeAgo: '5m ago',
    isNotInterested: false,
    onNotInterested: vi.fn(),
    isApplied: false,
    onApply: vi.fn(),
    resumes: [],
    isBeta: true,
    ...changes,
  };
  const view = render(<JobCard {...props} />);
  const rerender = (more: Partial<JobCardProps>) => view.rerender(<JobCard {...props} {...more} />);
  return { ...view, props, rerender, body: screen.getAllByRole('button')[0] };
}

let native: FakeNative;

beforeEach(() => {
  vi.spyOn(analytics, 'trackEvent');
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  native?.uninstall();
});

describe('layout', () => {
  it('shows title and company, location, three skills and the count of the rest', () => {
    const { body } = renderCard();
    expect(body).toHaveTextContent('Platform Engineer | acme');
    expect(screen.getByText('Berlin')).toBeInTheDocument();
    expect(screen.getByText('Terraform')).toBeInTheDocument();
    expect(screen.queryByText('Rust')).toBeNull();
    expect(screen.getByText('+4')).toBeInTheDocument();
    expect(screen.getByText('A')).toBeInTheDocument();
  });

  it.each([
    [['Go'], 1, null],
    [['Go', 'SQL'], 5, '+3'],
    [[], 4, null],
  ])('skills %j of %i show the count %s', (skills, skillCount, count) => {
    renderCard({ job: { ...job, skills, skillCount } });
    expect(screen.queryByText(/^\+\d+$/)?.textContent ?? null).toBe(count);
    if (skills.length === 0) expect(screen.queryByText('Go')).toBeNull();
  });

  it('hides a logo that fails to load and leaves the box empty', () => {
    const { body } = renderCard({ job: { ...job, logo: 'https://logos.example.test/acme.png' } });
    const logo = screen.getByRole('img', { name: 'acme' });
    fireEvent.error(logo);
    expect(screen.queryByRole('img')).toBeNull();
    expect(body.firstElementChild).toBeEmptyDOMElement();
  });

  it.each([
    ['unread', { isUnread: true }, false, true],
    ['read', { isUnread: false }, false, false],
    ['unread but not interesting', { isUnread: true }, true, false],
  ])('marks an %s posting as unread: %s', (_, fields, isNotInterested, marked) => {
    const { body, container } = renderCard({ job: { ...job, ...fields }, isNotInterested });
    expect(body.classList.contains('border-l-primary')).toBe(marked);
    expect(screen.getByText('Platform Engineer | acme').classList.contains('font-semibold')).toBe(marked);
    expect((container.firstElementChild as HTMLElement).classList.contains('opacity-50')).toBe(isNotInterested);
  });
});

describe('application chip', () => {
  const application = (fields: Partial<ChipFields>): ChipFields => ({
    status: 'submitted', pipeline_stage: 'applied', is_closed: false, is_ineligible: false, ...fields,
  });
  it.each([
    [{ status: 'expired', pipeline_stage: 'offer' }, 'Expired'],
    [{ is_ineligible: true, status: 'failed' }, 'Not eligible'],
    [{ status: 'failed' }, 'Failed'],
    [{ status: 'timeout', is_closed: true }, 'Failed'],
    [{ status: 'skipped' }, 'Skipped'],
    [{ is_closed: true, pipeline_stage: 'offer' }, 'Rejected'],
    [{ pipeline_stage: 'rejected' }, 'Rejected'],
    [{ pipeline_stage: 'offer' }, 'Offer'],
    [{ pipeline_stage: 'interviewing' }, 'Interview'],
    [{ pipeline_stage: 'screen' }, 'Screen'],
    [{ status: 'confirmed', pipeline_stage: 'anything' }, 'Applied'],
  ])('%j reads %s', (fields, label) => {
    expect(applicationChip(application(fields)).label).toBe(label);
  });

  it('is shown to every user', () => {
    renderCard({ isBeta: false, velkorApplication: { ...application({ pipeline_stage: 'offer' }) } as JobCardProps['velkorApplication'] });
    expect(screen.getByText('Offer')).toBeInTheDocument();
  });
});

describe('apply area', () => {
  const state = (status: string, step: string | null = null): ApplyStatus => ({ status, step });
  it.each([
    [state('queuing'), false, 'Queuing...'],
    [state('pending'), false, 'Processing...'],
    [state('pending', 'filling_form'), false, 'Filling form...'],
    [state('pending', 'uploading_resume'), false, 'Uploading resume...'],
    [state('pending', 'reticulating'), false, 'Processing...'],
    [state('submitted'), false, 'Applied'],
    [state('confirmed'), false, 'Applied'],
    [state('failed'), true, 'Failed'],
    [state('skipped'), false, 'Failed'],
    [state('in_review'), false, 'Apply for me'],
    [state('in_review'), true, 'Applied'],
    [undefined, true, 'Applied'],
    [undefined, false, 'Apply for me'],
  ])('%j with isApplied %s shows %s', (applyState, isApplied, text) => {
    renderCard({ applyState, isApplied });
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it('shows the note as the applied chip\'s tooltip', () => {
    renderCard({ applyState: state('submitted'), applyNote: 'You applied to this job on 3 May.' });
    expect(screen.getByText('Applied')).toHaveAttribute('title', 'You applied to this job on 3 May.');
  });

  it('offers nothing for a posting it cannot apply to, and nothing at all to a user who is not beta', () => {
    renderCard({ job: { ...job, isApplySupported: false } });
    expect(screen.queryByText('Apply for me')).toBeNull();
    renderCard({ isBeta: false, isApplied: true, applyState: state('pending') });
    expect(screen.queryByText('Applied')).toBeNull();
    expect(screen.queryByText('Processing...')).toBeNull();
  });

  it.each([
    ['one résumé', [resumes[0]], 301],
    ['none', [], undefined],
  ])('applies at once with %s', async (_, list, resumeId) => {
    const { props } = renderCard({ resumes: list });
    await userEvent.click(screen.getByRole('button', { name: 'Apply for me' }));
    expect(props.onApply).toHaveBeenCalledWith(resumeId);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(props.onClick).not.toHaveBeenCalled();
  });

  it('lists several résumés in a menu, tags the default, and applies with the chosen one', async () => {
    const { props } = renderCard({ resumes });
    await userEvent.click(screen.getByRole('button', { name: 'Apply for me' }));
    const rows = within(screen.getByRole('menu')).getAllByRole('menuitem');
    expect(rows.map((row) => row.textContent)).toEqual(['General', 'Backend focusdefault']);
    expect(props.onApply).not.toHaveBeenCalled();
    await userEvent.click(rows[0]);
    expect(props.onApply).toHaveBeenCalledWith(301);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(props.onClick).not.toHaveBeenCalled();
  });

  it('tags nothing when no résumé is the default', async () => {
    renderCard({ resumes: resumes.map((resume) => ({ ...resume, is_default: false })) });
    await userEvent.click(screen.getByRole('button', { name: 'Apply for me' }));
    expect(screen.queryByText('default')).toBeNull();
    expect(within(screen.getByRole('menu')).getAllByRole('menuitem')).toHaveLength(2);
  });

  it('closes the menu on a press outside it, on the button again, but not inside it', async () => {
    renderCard({ resumes });
    const apply = screen.getByRole('button', { name: 'Apply for me' });
    await userEvent.click(apply);
    fireEvent.mouseDown(screen.getByRole('menu'));
    expect(screen.getByRole('menu')).toBeInTheDocument();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
    await userEvent.click(apply);
    await userEvent.click(apply);
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

describe('card click', () => {
  it.each(['{Enter}', ' '])('counts %j on the focused card as a click', async (key) => {
    const { props, body } = renderCard();
    body.focus();
    await userEvent.keyboard(key);
    expect(props.onClick).toHaveBeenCalledTimes(1);
    expect(fireEvent.keyDown(body, { key: key === ' ' ? ' ' : 'Enter' })).toBe(false);
  });

  it('never counts the buttons on it, by mouse or by key', async () => {
    native = installNativeOver(await sharedStandIn()).native;
    const { props } = renderCard({ resumes });
    for (const name of ['Not interested', 'Copy share link', 'Apply for me']) {
      await userEvent.click(screen.getByRole('button', { name }));
      screen.getByRole('button', { name }).focus();
      await userEvent.keyboard('{Enter}');
    }
    expect(props.onClick).not.toHaveBeenCalled();
    await userEvent.click(screen.getByText('Platform Engineer | acme'));
    expect(props.onClick).toHaveBeenCalledTimes(1);
  });
});

describe('not interested', () => {
  it('toggles, shows the undo, and flashes the card again from the start on every click', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    const { props, body, rerender, unmount } = renderCard();
    fireEvent.click(screen.getByRole('button', { name: 'Not interested' }));
    expect(props.onNotInterested).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersToNextFrame());
    expect(body).toHaveClass('flash-green');

    rerender({ isNotInterested: true });
    act(() => vi.advanceTimersByTime(flashMs / 2));
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    expect(props.onNotInterested).toHaveBeenCalledTimes(2);
    expect(body).not.toHaveClass('flash-green');
    act(() => vi.advanceTimersToNextFrame());
    expect(body).toHaveClass('flash-green');
    act(() => vi.advanceTimersByTime(flashMs - 20));
    expect(body).toHaveClass('flash-green');
    act(() => vi.advanceTimersByTime(20));
    expect(body).not.toHaveClass('flash-green');

    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    act(() => vi.advanceTimersToNextFrame());
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

// The stand-in is started only by the suites that talk to it.
let standIn: StandIn | undefined;
async function sharedStandIn(): Promise<StandIn> {
  if (!standIn) {
    standIn = await StandIn.start();
    const session = await standIn.signIn('sharer@example.test');
    configureApi({ getIdToken: async () => session.access_token, clearSession: async () => {} });
  }
  return standIn;
}
afterAll(() => standIn?.stop());

describe('share', () => {
  let clipboard: string[];
  let refuse: { write: boolean; writeText: boolean };

  beforeAll(() => sharedStandIn(), 30_000);
  beforeEach(async () => {
    native = installNativeOver(standIn!).native;
    await standIn!.control('/faults', undefined, 'DELETE');
    clipboard = [];
    refuse = { write: false, writeText: false };
    // The web view's clipboard: an item's text may still be on its way.
    vi.stubGlobal('ClipboardItem', class {
      constructor(readonly items: Record<string, Promise<Blob>>) {}
    });
    vi.stubGlobal('navigator', {
      clipboard: {
        async write([item]: { items: Record<string, Promise<Blob>> }[]) {
          const text = await (await item.items['text/plain']).text();
          if (refuse.write) throw new DOMException('not allowed', 'NotAllowedError');
          clipboard.push(text);
        },
        async writeText(text: string) {
          if (refuse.writeText) throw new DOMException('not allowed', 'NotAllowedError');
          clipboard.push(text);
        },
      },
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  const knownJob = async () => (await api.jobs.getFeed(1)).jobs[0];
  const shared = () => vi.mocked(analytics.trackEvent).mock.calls.filter(([event]) => event === 'Job Shared').map(([, fields]) => fields);

  // Clicks share and waits until the attempt has ended (its event is recorded).
  async function shareOnce(button: HTMLElement): Promise<void> {
    const ended = new Promise<void>((done) =>
      vi.mocked(analytics.trackEvent).mockImplementation((event) => void (event === 'Job Shared' && done())),
    );
    await act(async () => {
      fireEvent.click(button);
      await ended;
    });
  }

  it('copies the service\'s link and shows "Copied" for 2 s after the last share', async () => {
    const posting = await knownJob();
    renderCard({ job: posting });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const share = screen.getByRole('button', { name: 'Copy share link' });
    await shareOnce(share);
    expect(share).toHaveTextContent('Copied');
    expect(clipboard).toEqual([expect.stringMatching(new RegExp(`/jobs/${posting.id}\\?ref=share`))]);
    expect(shared()).toEqual([{ source: 'feed', job_id: posting.id, company_name: posting.company, copied: true }]);

    act(() => vi.advanceTimersByTime(copiedShownMs - 500));
    await shareOnce(share);
    expect(clipboard).toHaveLength(2);
    act(() => vi.advanceTimersByTime(copiedShownMs - 1));
    expect(share).toHaveTextContent('Copied');
    act(() => vi.advanceTimersByTime(1));
    expect(share).not.toHaveTextContent('Copied');
  });

  it.each([
    ['the share request fails', { status: 500 }, { write: false, writeText: false }, [job.url], true],
    ['the clipboard refuses the item', null, { write: true, writeText: false }, [job.url], true],
    ['every write is refused', null, { write: true, writeText: true }, [], false],
  ])('when %s, copies the posting\'s own address if it can', async (_, fault, refused, copiedTexts, copied) => {
    if (fault) await standIn!.fault({ path: `/api/jobs/${job.id}/share`, ...fault });
    else await standIn!.fault({ path: `/api/jobs/${job.id}/share`, status: 200, body: '{"share_url":"https://share.example.test/x"}' });
    refuse = refused;
    renderCard();
    await shareOnce(screen.getByRole('button', { name: 'Copy share link' }));
    expect(clipboard).toEqual(copiedTexts);
    expect(shared()[0]).toMatchObject({ copied });
    expect(screen.queryByText('Copied') !== null).toBe(copied);
  });
});

describe('right-click', () => {
  it('opens the posting in the browser without the web view\'s menu and without a card click', async () => {
    native = installNativeOver(await sharedStandIn()).native;
    native.answer('plugin:shell|open', null);
    const { props, body } = renderCard();
    expect(fireEvent.contextMenu(body)).toBe(false);
    await vi.waitFor(() => expect(analytics.trackEvent).toHaveBeenCalledWith('Job Opened', { source: 'context_menu', job_id: job.id, company_name: 'acme' }));
    expect(native.callsOf('plugin:shell|open')).toEqual([{ path: job.url }]);
    expect(props.onClick).not.toHaveBeenCalled();
  });
});
