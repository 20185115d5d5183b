// Last guard of the tree: a render error below it shows the fallback instead of a blank page.
import { Component, type ErrorInfo, type ReactNode } from "react";

export interface ErrorBoundaryProps {
  children: ReactNode;
  fallback: (error: Error, errorInfo: ErrorInfo | null, reset: () => void) => ReactNode;
  onError?: (error: Error, errorInfo: ErrorInfo) => void;
}

interface EtatDeLaBarriere {
  error: Error | null;
  errorInfo: ErrorInfo | null;
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, EtatDeLaBarriere> {
  override state: EtatDeLaBarriere = { error: null, errorInfo: null };

  static getDerivedStateFromError(error: Error): Partial<EtatDeLaBarriere> {
    return { error };
  }

  override componentDidCatch(error: Error, errorInfo: ErrorInfo): void {
    this.setState({ errorInfo });
    console.error("[ErrorBoundary] Caught render error:", error, errorInfo.componentStack);
    try {
      this.props.onError?.(error, errorInfo);
    } catch {
      // A failing report must not hide the fallback.
    }
  }

  reset = (): void => {
    this.setState({ error: null, errorInfo: null });
  };

  override render(): ReactNode {
    if (this.state.error) return this.props.fallback(this.state.error, this.state.errorInfo, this.reset);
    return this.props.children;
  }
}
