import { useEffect } from 'react';
import { useSearchParams } from 'react-router';

import { loadLegacyCases } from '../../content/content';

/**
 * A search result of the earlier case library opens the showroom as "?legacyCase={id}": the
 * category search starts at that case's style, with the panel open. The parameter is then
 * dropped (replacing the history entry), so returning to the page does not search again.
 */
export function useLegacyCaseQuery(startSearch: (query: string) => void) {
  const [parameters, setParameters] = useSearchParams();
  const caseId = parameters.get('legacyCase');

  useEffect(() => {
    if (caseId === null) return undefined;
    let current = true;
    loadLegacyCases()
      .then((content) => {
        const found = content.cases.find((item) => item.id === caseId);
        const style = content.categories.find((category) => category.id === found?.categoryId);
        if (current && style !== undefined) startSearch(style.title);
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
  }, [caseId, startSearch, setParameters]);
}
