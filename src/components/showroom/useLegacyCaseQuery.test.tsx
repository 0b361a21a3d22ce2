// @vitest-environment jsdom
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, useLocation, useNavigationType } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { casesOf, legacyCase } from '../search/testing/searchSources';
import { useLegacyCaseQuery } from './useLegacyCaseQuery';

const loadLegacyCases = vi.hoisted(() => vi.fn());
vi.mock('../../content/content', () => ({ loadLegacyCases }));

const startSearch = vi.fn();

function Probe({ ready = true }: { ready?: boolean }) {
  useLegacyCaseQuery(ready ? startSearch : null);
  const location = useLocation();
  return (
    <output aria-label="地址">
      {location.search} {useNavigationType()}
    </output>
  );
}

const open = (entry: string, ready = true) =>
  render(
    <MemoryRouter initialEntries={[entry]}>
      <Probe ready={ready} />
    </MemoryRouter>,
  );

beforeEach(() => {
  startSearch.mockReset();
  loadLegacyCases.mockReset().mockResolvedValue({
    ...casesOf([legacyCase('legacy-modern-01', { categoryId: 'modern' })]),
    categories: [{ id: 'modern', title: '现代简约', shortTitle: '现代', itemCount: 1 }],
  });
});

afterEach(cleanup);

describe('useLegacyCaseQuery', () => {
  it.each([
    ['a known case searches its style', 'legacy-modern-01', null, ['现代简约']],
    ['an unknown case searches nothing', 'legacy-gone', null, []],
    ['a failed load searches nothing', 'legacy-modern-01', new Error('读取失败'), []],
  ])('%s and the parameter leaves the route', async (_name, id, failure, searched) => {
    if (failure !== null) loadLegacyCases.mockRejectedValue(failure);
    open(`/showroom?legacyCase=${id}&view=grid`);
    await waitFor(() =>
      expect(screen.getByRole('status', { name: '地址' }).textContent).toBe('?view=grid REPLACE'),
    );
    expect(startSearch.mock.calls.map(([query]) => query)).toEqual(searched);
  });

  it('reads nothing without the parameter, nor before the page can search', () => {
    open('/showroom');
    cleanup();
    open('/showroom?legacyCase=legacy-modern-01', false);
    expect(loadLegacyCases).not.toHaveBeenCalled();
    expect(screen.getByRole('status', { name: '地址' }).textContent).toContain('legacyCase');
  });
});
