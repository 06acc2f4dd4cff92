// Composes class lists; of two conflicting utility classes the later wins,
// so a caller's classes override a component's own.
import { clsx, type ClassValue } from 'clsx';
import { twMerge } from 'tailwind-merge';

export function cn(...classes: ClassValue[]): string {
  return twMerge(clsx(classes));
}
