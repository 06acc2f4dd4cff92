import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createRef } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Button } from './button';
import { Input } from './input';
import { FeedSkeleton, Shimmer } from './skeletons';
import { TabButton } from './tab-button';

const classesOf = (element: Element) => element.className.split(' ');

describe('Button', () => {
  it('has the default look and size without variant or size', () => {
    render(<Button>Go</Button>);
    const button = screen.getByRole('button', { name: 'Go' });
    expect(classesOf(button)).toEqual(expect.arrayContaining(['h-10', 'px-4', 'py-2', 'font-mono', 'uppercase', 'text-xs']));
    // The variant's smaller text replaces the base text size.
    expect(classesOf(button)).not.toContain('text-sm');
  });

  it('lets a caller class win over a conflicting variant or size class', () => {
    render(
      <Button size="sm" className="h-12 text-lg">
        Go
      </Button>,
    );
    const classes = classesOf(screen.getByRole('button'));
    expect(classes).toEqual(expect.arrayContaining(['h-12', 'text-lg']));
    expect(classes).not.toEqual(expect.arrayContaining(['h-8']));
    expect(classes.filter((name) => /^text-(xs|sm)$/.test(name))).toEqual([]);
  });

  it('ignores clicks while disabled', async () => {
    const onClick = vi.fn();
    render(
      <Button disabled onClick={onClick}>
        Go
      </Button>,
    );
    await userEvent.click(screen.getByRole('button'));
    expect(onClick).not.toHaveBeenCalled();
    expect(classesOf(screen.getByRole('button'))).toContain('disabled:pointer-events-none');
  });

  it('hands its reference to the button it renders', () => {
    const ref = createRef<HTMLButtonElement>();
    render(<Button ref={ref}>Go</Button>);
    expect(ref.current).toBe(screen.getByRole('button'));
    expect(Button.displayName).toBe('Button');
  });

  it('with asChild renders the child element with the look, the properties and the reference', async () => {
    const ref = createRef<HTMLButtonElement>();
    const onClick = vi.fn();
    render(
      <Button asChild variant="link" className="mt-2" ref={ref} onClick={onClick}>
        <a href="#account" className="font-bold">
          Account
        </a>
      </Button>,
    );
    const link = screen.getByRole('link', { name: 'Account' });
    expect(screen.queryByRole('button')).toBeNull();
    expect(classesOf(link)).toEqual(expect.arrayContaining(['text-primary', 'mt-2', 'font-bold']));
    expect(ref.current).toBe(link);
    await userEvent.click(link);
    expect(onClick).toHaveBeenCalledOnce();
  });
});

describe('Input', () => {
  it('passes its properties and reference on and appends the caller classes', () => {
    const ref = createRef<HTMLInputElement>();
    render(<Input ref={ref} type="email" placeholder="mail" className="h-12" />);
    const input = screen.getByPlaceholderText('mail');
    expect(ref.current).toBe(input);
    expect(input).toHaveAttribute('type', 'email');
    expect(classesOf(input)).toContain('h-12');
    expect(classesOf(input)).not.toContain('h-10');
    expect(Input.displayName).toBe('Input');
  });
});

describe('TabButton', () => {
  it.each([
    { statusOn: undefined, dot: null },
    { statusOn: true, dot: 'bg-[rgb(95,189,130)]' },
    { statusOn: false, dot: 'bg-[rgb(212,212,216)]' },
  ])('with statusOn $statusOn shows dot $dot', ({ statusOn, dot }) => {
    render(<TabButton title="Velkor" isSelected={false} statusOn={statusOn} onClick={() => {}} />);
    const found = screen.queryByTestId('tab-status-dot');
    if (dot === null) expect(found).toBeNull();
    else expect(classesOf(found!)).toContain(dot);
  });

  it('tells its selected state and calls onClick', async () => {
    const onClick = vi.fn();
    const { rerender } = render(<TabButton title="Notifications" isSelected onClick={onClick} />);
    const tab = screen.getByRole('tab', { name: 'Notifications' });
    expect(tab).toHaveAttribute('aria-selected', 'true');
    expect(classesOf(tab)).toEqual(expect.arrayContaining(['border-primary', 'text-primary']));
    rerender(<TabButton title="Notifications" isSelected={false} onClick={onClick} />);
    expect(tab).toHaveAttribute('aria-selected', 'false');
    expect(classesOf(tab)).toEqual(expect.arrayContaining(['border-transparent', 'text-muted-foreground']));
    await userEvent.click(tab);
    expect(onClick).toHaveBeenCalledOnce();
  });
});

describe('skeletons', () => {
  it('FeedSkeleton shows five placeholders unless told otherwise', () => {
    const { rerender } = render(<FeedSkeleton />);
    expect(screen.getAllByTestId('job-card-skeleton')).toHaveLength(5);
    rerender(<FeedSkeleton count={6} />);
    expect(screen.getAllByTestId('job-card-skeleton')).toHaveLength(6);
  });

  it.each([
    [40, '40px'],
    ['60%', '60%'],
    ['3rem', '3rem'],
  ])('Shimmer of width %s is %s wide', (width, css) => {
    const { container } = render(<Shimmer width={width} />);
    const block = container.firstElementChild as HTMLElement;
    expect(block.style.width).toBe(css);
    expect(block.style.height).toBe('12px');
    expect(classesOf(block)).toContain('shimmer');
  });
});
