// An application's salary text, or null when it has none. Unlike the feed's,
// an empty currency text stays empty.
import type { Application } from './types';

type SalaryFields = Pick<Application, 'salary_min' | 'salary_max' | 'salary_currency'>;

const k = (amount: number) => `${Math.floor(amount / 1000)}k`;

export function salaryDisplay(application: SalaryFields): string | null {
  const currency = application.salary_currency ?? 'USD';
  const min = application.salary_min ?? 0;
  const max = application.salary_max ?? 0;
  if (min > 0 && max > 0 && max > min) return `${currency} ${k(min)} - ${k(max)}`;
  if (min > 0) return `${currency} ${k(min)}+`;
  if (max > 0) return `${currency} ${k(max)}`;
  return null;
}
