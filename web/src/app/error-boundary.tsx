// The render-error boundary: when rendering below it fails, the window shows a
// recovery screen instead, and the failure is reported once.
import { TriangleAlert } from 'lucide-react';
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { reportException } from '../services/analytics';
import { Button } from '../ui';

export const errorBoundarySource = 'react_error_boundary';

interface ErrorBoundaryProps {
  children?: ReactNode;
}

interface ErrorBoundaryState {
  error: unknown;
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  state: ErrorBoundaryState = { error: null };

  static getDerivedStateFromError(error: unknown): ErrorBoundaryState {
    // A thrown null still counts as a failure.
    return { error: error ?? new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    reportException(error, { component_stack: info.componentStack ?? '', source: errorBoundarySource, surface: 'windows_app' });
  }

  reset = (): void => {
    this.setState({ error: null });
  };

  reload = (): void => {
    window.location.reload();
  };

  render(): ReactNode {
    if (this.state.error === null) return this.props.children;
    return (
      <main className="flex h-full flex-col items-center justify-center bg-background p-8 text-center">
        <div className="mb-5 flex size-16 items-center justify-center rounded-full border border-border bg-white">
          <TriangleAlert aria-hidden="true" className="size-7 text-muted-foreground" />
        </div>
        <h1 className="mb-2 text-xl font-bold text-foreground">Something went wrong</h1>
        <p className="mb-6 max-w-sm text-sm leading-relaxed text-muted-foreground">
          We've reported this to the team. Click below to try again; your session is intact.
        </p>
        <div className="flex gap-2">
          <Button onClick={this.reset}>Try again</Button>
          <Button variant="outline" onClick={this.reload}>
            Reload window
          </Button>
        </div>
      </main>
    );
  }
}
