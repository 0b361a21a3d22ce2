// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { LoginPage } from './LoginPage';

const sendAppLoginCode = vi.fn();
const loginApp = vi.fn();
vi.mock('../services/appAuth', () => ({
  sendAppLoginCode: (mobile: string) => sendAppLoginCode(mobile),
  loginApp: (mobile: string, code: string) => loginApp(mobile, code),
}));

const mobileField = () => screen.getByPlaceholderText('请输入 11 位手机号') as HTMLInputElement;
const codeField = () => screen.getByPlaceholderText('请输入验证码') as HTMLInputElement;

beforeEach(() => {
  vi.useFakeTimers();
  sendAppLoginCode.mockReset();
  loginApp.mockReset();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function sendCode(retryAfter: number | undefined) {
  sendAppLoginCode.mockResolvedValue({ retryAfter });
  fireEvent.change(mobileField(), { target: { value: '13800000001' } });
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: '获取短信验证码' }));
  });
}

describe('LoginPage', () => {
  it.each([
    ['letters among digits', '138abc0000-0001', '13800000001'],
    ['a pasted 13-digit number', '1380000000123', '13800000001'],
  ])('the number field keeps digits only: %s', (_case, typed, kept) => {
    render(<LoginPage onSignedIn={() => undefined} />);
    fireEvent.change(mobileField(), { target: { value: typed } });
    expect(mobileField().value).toBe(kept);
  });

  it.each([
    [900, 300],
    [undefined, 60],
  ])('retryAfter %s starts a %d-second countdown that falls each second', async (after, from) => {
    render(<LoginPage onSignedIn={() => undefined} />);
    await sendCode(after);
    expect(screen.getByRole('button', { name: `${from} 秒后可重新获取验证码` })).toHaveProperty(
      'disabled',
      true,
    );
    await act(async () => vi.advanceTimersByTime(1_000));
    expect(screen.getByText(`${from - 1} 秒后重发`)).toBeTruthy();
    expect(document.activeElement).toBe(codeField());
  });

  it('shows the notice for 4.5 s, and a new number clears the code', async () => {
    render(<LoginPage onSignedIn={() => undefined} />);
    await sendCode(60);
    const notice = '验证请求已提交，若该手机号已开通，请留意短信';
    expect(screen.getByRole('status').textContent).toBe(notice);
    await act(async () => vi.advanceTimersByTime(4_499));
    expect(screen.getByRole('status').textContent).toBe(notice);
    await act(async () => vi.advanceTimersByTime(1));
    expect(screen.getByRole('status').textContent).toBe('');

    fireEvent.change(codeField(), { target: { value: '12a3456789' } });
    expect(codeField().value).toBe('123456');
    fireEvent.change(mobileField(), { target: { value: '13800000002' } });
    expect(codeField().value).toBe('');
  });

  it('a failed sign-in shows its message and allows another try', async () => {
    loginApp.mockRejectedValue(new Error('验证码错误'));
    render(<LoginPage onSignedIn={() => undefined} />);
    await sendCode(60);
    fireEvent.change(codeField(), { target: { value: '123456' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: '登录并进入工作台' }));
    });
    expect(screen.getByRole('alert').textContent).toBe('验证码错误');
    expect(screen.getByRole('button', { name: '登录并进入工作台' })).toHaveProperty(
      'disabled',
      false,
    );
    expect(loginApp).toHaveBeenCalledWith('13800000001', '123456');
  });
});
