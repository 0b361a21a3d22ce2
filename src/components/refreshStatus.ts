import type { AsyncDataState } from '../hooks/useAsyncData';
import type { ContentRefreshStatusProps } from './ContentLoading';

/** The refresh status line's props from a page's data state, with its retry. */
export function refreshStatusOf(
  state: AsyncDataState<unknown>,
): Omit<ContentRefreshStatusProps, 'className'> {
  return {
    refreshing: state.refreshing,
    stale: state.stale,
    updateAvailable: state.updateAvailable,
    error: state.refreshError,
    onRetry: state.retry,
  };
}
