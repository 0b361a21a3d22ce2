import { useEffect, useRef } from 'react';
import { useSearchParams } from 'react-router';

import { loadLegacyCases } from '../../content/content';

/**
 * A search result of the earlier case library opens the showroom as "?legacyCase={id}": once the
 * page can search (`startSearch` given), this hands it the title of that case's style. The
 * parameter is then dropped (replacing the history entry), so returning to the page does not
 * search again.
 */
export function useLegacyCaseQuery(startSearch: ((style: string) => void) | null) {
  const [parameters, setParameters] = useSearchParams();
  const caseId = parameters.get('legacyCase');
  const ready = startSearch !== null;
  // The page's latest search, so that its re-renders do not restart the read.
  const search = useRef(startSearch);
  useEffect(() => {
    search.current = startSearch;
  });

  useEffect(() => {
    if (caseId === null || !ready) return undefined;
    let current = true;
    loadLegacyCases()
      .then((content) => {
        const found = content.cases.find((item) => item.id === caseId);
        const style = content.categories.find((category) => category.id === found?.categoryId);
        if (current && style !== undefined) search.current?.(style.title);
      })
      .catch(() => undefined)
      .finally(() => {
        if (!current) return;
        setParameters(
          (previous) => {
            const next = new URLSearchParams(previous);
            next.delete('legacyCase');
            return next;
          },
          { replace: true },
        );
      });
    return () => {
      current = false;
    };
  }, [caseId, ready, setParameters]);
}
