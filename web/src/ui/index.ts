export { Button, type ButtonProps, type ButtonSize, type ButtonVariant } from './button';
export { cn } from './cn';
export { Input, type InputProps } from './input';
export { relativeTime } from './relative-time';
export { FeedSkeleton, JobCardSkeleton, Shimmer, type FeedSkeletonProps, type ShimmerProps } from './skeletons';
export { TabButton, type TabButtonProps } from './tab-button';
