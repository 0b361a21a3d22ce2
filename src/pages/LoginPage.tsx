import { LoaderCircle, ShieldCheck } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import type { FormEvent } from 'react';

import { loginApp, sendAppLoginCode, type AppSession } from '../services/appAuth';
import { smsCountdownSeconds } from '../services/appSession';

const MOBILE_LENGTH = 11;
const CODE_LENGTH = 6;
const NOTICE_MS = 4_500;

export const digitsOnly = (value: string, limit: number) =>
  value.replace(/\D/g, '').slice(0, limit);

function failureMessage(error: unknown, fallback: string): string {
  return error instanceof Error && error.message.trim() !== '' ? error.message : fallback;
}

/** The sign-in page: mobile number, SMS code, and the brand panel beside them. */
export function LoginPage({ onSignedIn }: { onSignedIn: (session: AppSession) => void }) {
  const [mobile, setMobile] = useState('');
  const [code, setCode] = useState('');
  const [codeSentTo, setCodeSentTo] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [signingIn, setSigningIn] = useState(false);
  const [countdown, setCountdown] = useState(0);
  const [notice, setNotice] = useState(false);
  const [error, setError] = useState('');
  const codeInput = useRef<HTMLInputElement>(null);
  const sendLock = useRef(false);
  const submitLock = useRef(false);
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const mobileValid = mobile.length === MOBILE_LENGTH;
  const codeValid = code.length === CODE_LENGTH;
  const canSend = mobileValid && !sending && !signingIn && countdown === 0;

  useEffect(() => {
    if (countdown <= 0) return undefined;
    const timer = setTimeout(() => setCountdown((seconds) => Math.max(0, seconds - 1)), 1_000);
    return () => clearTimeout(timer);
  }, [countdown]);

  useEffect(() => () => clearTimeout(noticeTimer.current), []);

  const showNotice = () => {
    // A newer notice replaces the older one's timer, so it is never hidden early.
    clearTimeout(noticeTimer.current);
    setNotice(true);
    noticeTimer.current = setTimeout(() => setNotice(false), NOTICE_MS);
  };

  const changeMobile = (value: string) => {
    const next = digitsOnly(value, MOBILE_LENGTH);
    setMobile(next);
    if (codeSentTo !== null && next !== codeSentTo) {
      setCode('');
      setCodeSentTo(null);
      clearTimeout(noticeTimer.current);
      setNotice(false);
    }
  };

  const sendCode = async () => {
    if (!canSend || sendLock.current) return;
    sendLock.current = true;
    setSending(true);
    setError('');
    try {
      const { retryAfter } = await sendAppLoginCode(mobile);
      setCountdown(smsCountdownSeconds(retryAfter));
      setCodeSentTo(mobile);
      showNotice();
      codeInput.current?.focus();
    } catch (failure) {
      setError(failureMessage(failure, '验证码发送失败'));
    } finally {
      sendLock.current = false;
      setSending(false);
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!mobileValid || !codeValid || sending || submitLock.current) return;
    if (codeSentTo !== null && codeSentTo !== mobile) {
      setError('手机号已变更，请重新获取验证码');
      return;
    }
    submitLock.current = true;
    setSigningIn(true);
    setError('');
    try {
      onSignedIn(await loginApp(mobile, code));
    } catch (failure) {
      setError(failureMessage(failure, '登录失败，请稍后重试'));
      submitLock.current = false;
      setSigningIn(false);
    }
  };

  return (
    <div className="login-page">
      <section className="login-brand" aria-label="VELMO 品牌空间">
        <img className="login-brand__picture" src="/assets/brand/velmo-hero.jpg" alt="" />
        <div className="login-brand__veil" aria-hidden="true" />
        <img
          className="login-brand__logo"
          src="/assets/brand/velmo-logo.png"
          alt="VELMO 维尔墨"
          draggable={false}
        />
        <div className="login-brand__copy">
          <h2 className="login-brand__heading">
            让空间、材质与工艺
            <br />
            成为可被感知的品质
          </h2>
          <p className="login-brand__text">
            为门店展示、客户沟通与设计提案而构建的
            <br />
            全屋一体化内容工作台。
          </p>
        </div>
      </section>

      <main className="login-panel">
        <form className="login-form" onSubmit={submit} noValidate>
          <p className="login-form__eyebrow">DEALER ACCESS</p>
          <h1 className="login-form__heading">经销商登录</h1>
          <p className="login-form__intro">
            使用经销商后台已开通客户端登录的员工手机号完成身份验证。
          </p>

          <label className="login-field">
            <span className="login-field__label">手机号</span>
            <span className="login-field__hint">已开通客户端登录的员工号码</span>
            <input
              className="login-field__input"
              type="tel"
              inputMode="numeric"
              autoComplete="tel"
              placeholder="请输入 11 位手机号"
              value={mobile}
              disabled={sending || signingIn}
              onChange={(event) => changeMobile(event.target.value)}
              autoFocus
            />
          </label>

          <div className="login-field">
            <label className="login-field__label" htmlFor="login-code">
              短信验证码
            </label>
            <span className="login-field__hint">6 位数字</span>
            <div className="login-field__row">
              <input
                id="login-code"
                ref={codeInput}
                className="login-field__input"
                inputMode="numeric"
                autoComplete="one-time-code"
                placeholder="请输入验证码"
                value={code}
                disabled={signingIn}
                onChange={(event) => setCode(digitsOnly(event.target.value, CODE_LENGTH))}
              />
              <button
                type="button"
                className="login-send"
                disabled={!canSend}
                onClick={() => void sendCode()}
                aria-label={countdown > 0 ? `${countdown} 秒后可重新获取验证码` : '获取短信验证码'}
              >
                {sending ? (
                  <>
                    <LoaderCircle className="spin" size={16} aria-hidden="true" />
                    发送中
                  </>
                ) : countdown > 0 ? (
                  `${countdown} 秒后重发`
                ) : (
                  '获取验证码'
                )}
              </button>
            </div>
          </div>

          <p className="login-notice" role="status" aria-live="polite">
            {notice ? '验证请求已提交，若该手机号已开通，请留意短信' : ''}
          </p>

          <p
            className={error ? 'login-feedback login-feedback--error' : 'login-feedback'}
            role={error ? 'alert' : undefined}
          >
            {error || (
              <>
                <ShieldCheck size={15} aria-hidden="true" />
                仅限已授权经销商租户使用
              </>
            )}
          </p>
          <button
            type="submit"
            className="login-submit"
            disabled={!mobileValid || !codeValid || sending || signingIn}
          >
            {signingIn ? (
              <>
                <LoaderCircle className="spin" size={18} aria-hidden="true" />
                正在验证身份
              </>
            ) : (
              '登录并进入工作台'
            )}
          </button>
        </form>
      </main>
    </div>
  );
}
