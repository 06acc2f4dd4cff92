// The summary: the service's total, a bar of the loaded applications by
// outcome and a chip per outcome; bar segments and chips choose the filter.
import { cn } from '../../ui';
import { bucketColors, bucketLabels, countFormatter, type Bucket } from './buckets';

export interface BucketChipProps {
  bucket: Bucket;
  count: number;
  isSelected: boolean;
  onClick: () => void;
}

export function BucketChip({ bucket, count, isSelected, onClick }: BucketChipProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      aria-pressed={isSelected}
      className={cn(
        'flex min-w-0 items-center gap-1.5 rounded-[4px] border px-1.5 py-1 text-left',
        isSelected ? 'border-[rgb(95,189,130)] bg-[rgb(232,248,238)]' : 'border-border/60 bg-white hover:border-border hover:bg-muted/60',
      )}
    >
      <span className="size-2 shrink-0" style={{ backgroundColor: bucketColors[bucket] }} />
      <span className="min-w-0 flex-1 truncate text-[10px] text-[rgb(87,78,87)]">{bucketLabels[bucket]}</span>
      <span className="font-mono text-[11px] font-medium text-foreground">{countFormatter.format(count)}</span>
    </button>
  );
}

export function SummarySkeleton() {
  return (
    <div data-testid="summary-skeleton" className="animate-pulse">
      <div className="h-[18px] w-24 bg-border/60" />
      <div className="mt-1.5 h-1.5 w-full bg-border/60" />
      <div className="mt-2 grid grid-cols-3 gap-1">
        {Array.from({ length: 6 }, (_, index) => (
          <div key={index} className="h-7 rounded-[4px] border border-border/40 bg-white" />
        ))}
      </div>
    </div>
  );
}

export interface SummaryProps {
  total: number;
  counts: [Bucket, number][];
  selected: Bucket | null;
  onSelect: (bucket: Bucket) => void;
}

export function Summary({ total, counts, selected, onSelect }: SummaryProps) {
  return (
    <div>
      <div className="flex items-baseline gap-2">
        <span data-testid="applications-total" className="font-mono text-[18px] font-medium text-foreground">
          {countFormatter.format(total)}
        </span>
        <span className="text-[11px] text-muted-foreground">auto-applied</span>
      </div>
      <div className="mt-1.5 flex h-1.5 w-full">
        {counts.map(([bucket, count]) => (
          <button
            key={bucket}
            type="button"
            aria-label={`Filter to ${bucketLabels[bucket]}`}
            onClick={() => onSelect(bucket)}
            className={cn('h-full', selected !== null && selected !== bucket && 'opacity-30 hover:opacity-100')}
            style={{ flexGrow: count, flexBasis: 0, backgroundColor: bucketColors[bucket] }}
          />
        ))}
      </div>
      <div className="mt-2 grid grid-cols-3 gap-1">
        {counts.map(([bucket, count]) => (
          <BucketChip key={bucket} bucket={bucket} count={count} isSelected={selected === bucket} onClick={() => onSelect(bucket)} />
        ))}
      </div>
    </div>
  );
}
