// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, expect, it, vi } from 'vitest';

import { AiDesignPage } from './AiDesignPage';

const opening = vi.hoisted(() => ({
  calls: 0,
  settle: (failure?: unknown): void => void failure,
}));

vi.mock('../services/aiPortals', () => ({
  openAiPortal: () => {
    opening.calls += 1;
    return new Promise<void>((resolve, reject) => {
      opening.settle = (failure) => (failure === undefined ? resolve() : reject(failure));
    });
  },
}));

afterEach(() => {
  cleanup();
  opening.calls = 0;
});

function renderPage() {
  render(
    <MemoryRouter initialEntries={['/ai-design']}>
      <Routes>
        <Route path="/ai-design" element={<AiDesignPage />} />
        <Route path="/ai-design/academy" element={<p>academy</p>} />
      </Routes>
    </MemoryRouter>,
  );
}

it('opens one card at a time and shows why an opening failed', async () => {
  renderPage();
  const oru = screen.getByRole('button', { name: '在新窗口中打开奥设计' });
  const dreamer = screen.getByRole('button', { name: '在新窗口中打开梦享家' });
  fireEvent.click(oru);
  fireEvent.click(oru);
  fireEvent.click(dreamer);
  expect(opening.calls).toBe(1);
  expect(oru.getAttribute('aria-busy')).toBe('true');
  expect(dreamer).toHaveProperty('disabled', true);
  expect(oru.textContent).toContain('正在打开');

  await act(async () => opening.settle('refused'));
  expect(screen.getByRole('status').textContent).toBe('奥设计窗口未能打开，请重试。');
  expect(dreamer).toHaveProperty('disabled', false);

  fireEvent.click(dreamer);
  expect(screen.queryByRole('status')).toBeNull();
  await act(async () => opening.settle());
  expect(screen.queryByRole('status')).toBeNull();
});

it('the learning entry leads to the academy', () => {
  renderPage();
  fireEvent.click(screen.getByRole('button', { name: /2 节课程/ }));
  expect(screen.getByText('academy')).toBeTruthy();
});
