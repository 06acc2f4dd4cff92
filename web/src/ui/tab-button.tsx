import { cn } from './cn';

export interface TabButtonProps {
  title: string;
  isSelected: boolean;
  // Absent: no status dot; true: green; false: grey.
  statusOn?: boolean;
  onClick: () => void;
}

export function TabButton({ title, isSelected, statusOn, onClick }: TabButtonProps) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={isSelected}
      onClick={onClick}
      className={cn(
        'flex items-center gap-1.5 border-b-2 pt-0.5 pb-1 font-mono text-[11px] font-medium uppercase tracking-wider transition-colors',
        'focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-primary',
        isSelected ? 'border-primary text-primary' : 'border-transparent text-muted-foreground hover:text-foreground',
      )}
    >
      {title}
      {statusOn !== undefined && (
        <span
          data-testid="tab-status-dot"
          data-on={statusOn}
          className={cn('size-1.5 rounded-full', statusOn ? 'bg-[rgb(95,189,130)]' : 'bg-[rgb(212,212,216)]')}
        />
      )}
    </button>
  );
}
