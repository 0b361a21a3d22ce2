import { RotateCw } from 'lucide-react';

import { ContentLoading, DEFAULT_LOADING_LABEL, type ContentLoadingProps } from './ContentLoading';

export function LoadingState({ label = DEFAULT_LOADING_LABEL, ...rest }: ContentLoadingProps) {
  return <ContentLoading label={label} {...rest} />;
}

/** A failure shown as is, with "重试" when the caller can try again. */
export function ErrorState({ message, onRetry }: { message: string; onRetry?: () => void }) {
  return (
    <div className="error-state" role="alert">
      <p className="error-state__message">{message}</p>
      {onRetry && (
        <button type="button" className="error-state__retry" onClick={onRetry}>
          <RotateCw size={16} aria-hidden="true" />
          重试
        </button>
      )}
    </div>
  );
}
