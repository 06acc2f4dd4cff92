import { forwardRef, type InputHTMLAttributes } from 'react';
import { cn } from './cn';

const base =
  'flex h-10 w-full rounded-[4px] border-2 border-border bg-white px-3 py-2 text-sm transition-colors ' +
  'placeholder:text-muted-foreground focus:border-ring focus:outline-none focus:ring-1 focus:ring-ring ' +
  'disabled:cursor-not-allowed disabled:opacity-50';

export type InputProps = InputHTMLAttributes<HTMLInputElement>;

export const Input = forwardRef<HTMLInputElement, InputProps>(function Input({ type, className, ...props }, ref) {
  return <input ref={ref} type={type} className={cn(base, className)} {...props} />;
});
Input.displayName = 'Input';
