// Start-up, the root component and the render-error boundary.
export { AppRoot } from './app-root';
export { ErrorBoundary, errorBoundarySource } from './error-boundary';
export { startUp } from './start-up';
