// The job feed of the main view's Notifications tab.
export { FeedList, type FeedListProps } from './feed-list';
export { installFocusRefresh, JobFeed, useJobFeed, feedLoadFailedText, feedPageSize, firstPageHeadStart, type FeedContext, type FeedState, type UseJobFeed } from './job-feed';
export { mergeFeedPage, shownNotInterested, type FeedJob, type MergedFeed } from './merge-feed-page';
