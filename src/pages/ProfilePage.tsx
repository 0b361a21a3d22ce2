import { LoaderCircle, LogOut, Monitor, Moon, Sun } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';

import { useDesktopUpdate } from '../app/DesktopUpdateProvider';
import { useTheme, type ThemePreference } from '../app/ThemeProvider';
import { dealerIdentity, logoutApp, type AppUser } from '../services/appAuth';
import { employeeName } from '../services/appSession';
import { versionTag } from '../services/desktopUpdateStatus';
import { clearLocalCaches, estimateCacheUsage, formatCacheSize } from '../services/localCaches';

const APPEARANCES: { value: ThemePreference; label: string; Icon: typeof Sun }[] = [
  { value: 'light', label: '浅色', Icon: Sun },
  { value: 'dark', label: '深色', Icon: Moon },
  { value: 'system', label: '跟随系统', Icon: Monitor },
];

type Usage = { state: 'counting' } | { state: 'unknown' } | { state: 'known'; bytes: number };

function usageText(usage: Usage): string {
  if (usage.state === 'counting') return '正在统计缓存';
  if (usage.state === 'unknown') return '缓存已按需管理';
  return usage.bytes === 0 ? '尚无可清理缓存' : formatCacheSize(usage.bytes);
}

type Clearing = { state: 'idle' | 'running' | 'done' | 'failed' };

function Section({
  title,
  description,
  children,
}: {
  title: string;
  description: string;
  children: React.ReactNode;
}) {
  return (
    <section className="profile-section" aria-label={title}>
      <header className="profile-section__header">
        <h2 className="profile-section__title">{title}</h2>
        <p className="profile-section__description">{description}</p>
      </header>
      <div className="profile-section__body">{children}</div>
    </section>
  );
}

function Row({
  title,
  detail,
  children,
}: {
  title: string;
  detail?: string;
  children: React.ReactNode;
}) {
  return (
    <div className="profile-row">
      <div className="profile-row__text">
        <span className="profile-row__title">{title}</span>
        {detail && <span className="profile-row__detail">{detail}</span>}
      </div>
      <div className="profile-row__value">{children}</div>
    </div>
  );
}

function useCacheUsage() {
  const [usage, setUsage] = useState<Usage>({ state: 'counting' });
  const measure = useCallback(() => {
    estimateCacheUsage().then(
      (bytes) => setUsage(bytes === null ? { state: 'unknown' } : { state: 'known', bytes }),
      () => setUsage({ state: 'unknown' }),
    );
  }, []);
  useEffect(measure, [measure]);
  return { usage, measure };
}

/** The client's version, the update status and the one button that checks or updates. */
function SoftwareUpdateSection() {
  const update = useDesktopUpdate();
  const percent = update.progress === undefined ? undefined : Math.round(update.progress);
  const runAction = () =>
    void (update.hasUpdate ? update.installUpdate() : update.checkForUpdates('manual'));
  let actionLabel = update.actionLabel;
  if (!update.hasUpdate) actionLabel = update.busy ? '正在检查' : '检查更新';

  return (
    <Section title="软件更新" description="通过 VELMO 正式更新通道获取桌面客户端的新版本。">
      <Row title="VELMO 维尔墨桌面版" detail={`当前版本 ${versionTag(update.currentVersion)}`}>
        <span
          className={`profile-status profile-status--${update.statusTone}`}
          role={update.statusTone === 'error' ? 'alert' : 'status'}
        >
          {update.statusText}
        </span>
      </Row>
      {percent !== undefined && (
        <Row title="下载进度">
          <div className="profile-update-progress">
            <div
              className="profile-update-bar"
              role="progressbar"
              aria-label="下载进度"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={percent}
            >
              <span style={{ width: `${update.progress}%` }} />
            </div>
            <span>{percent}%</span>
          </div>
        </Row>
      )}
      <Row title="版本检查" detail="安装完成后应用会自动重新启动">
        <button type="button" className="profile-button" disabled={update.busy} onClick={runAction}>
          {update.busy && <LoaderCircle className="spin" size={16} aria-hidden="true" />}
          {actionLabel}
        </button>
      </Row>
    </Section>
  );
}

/** The dealer account, appearance, local caches, software updates and leaving the account. */
export function ProfilePage({ user, onLogout }: { user: AppUser; onLogout: () => void }) {
  const { preference, setPreference } = useTheme();
  const { usage, measure } = useCacheUsage();
  const [clearing, setClearing] = useState<Clearing>({ state: 'idle' });
  const [leaving, setLeaving] = useState(false);
  const leaveOnce = useRef(false);
  const identity = dealerIdentity(user);

  const clearCaches = async () => {
    setClearing({ state: 'running' });
    try {
      await clearLocalCaches();
      setClearing({ state: 'done' });
      measure();
    } catch {
      setClearing({ state: 'failed' });
    }
  };

  const leave = () => {
    if (leaveOnce.current) return;
    leaveOnce.current = true;
    setLeaving(true);
    // The local sign-out completes at once; the server's revocation finishes on its own.
    void logoutApp();
    onLogout();
  };

  return (
    <div className="profile-page">
      <header className="profile-hero">
        <div>
          <p className="profile-hero__eyebrow">Preferences</p>
          <h1 className="profile-hero__title">个人中心</h1>
          <p className="profile-hero__lead">查看当前经销商账户，并管理桌面端外观、缓存与版本。</p>
        </div>
        <span className="profile-hero__mark" aria-hidden="true">
          VELMO
        </span>
      </header>

      <Section title="经销商账户" description="当前登录身份来自经销商租户档案。">
        <p className="profile-dealer">{identity.name}</p>
        <dl className="profile-facts">
          <div>
            <dt>当前员工</dt>
            <dd>{employeeName(user)}</dd>
          </div>
          <div>
            <dt>经销商编码</dt>
            <dd>{identity.dealerCode ?? '待完善'}</dd>
          </div>
          <div>
            <dt>所属租户</dt>
            <dd>{identity.tenantName ?? '待完善'}</dd>
          </div>
        </dl>
      </Section>

      <Section title="外观" description="选择适合展厅光线与演示环境的界面模式。">
        <div className="profile-appearance" role="radiogroup" aria-label="外观">
          {APPEARANCES.map(({ value, label, Icon }) => (
            <label
              key={value}
              className={
                preference === value ? 'profile-choice profile-choice--checked' : 'profile-choice'
              }
            >
              <input
                type="radio"
                name="appearance"
                value={value}
                checked={preference === value}
                onChange={() => setPreference(value)}
              />
              <Icon size={18} aria-hidden="true" />
              {label}
            </label>
          ))}
        </div>
      </Section>

      <Section
        title="存储与缓存"
        description="云端目录和图片会按需缓存，清理后可在下次使用时重新获取。"
      >
        <Row title="本地缓存" detail="目录索引、浏览记录与临时资源">
          <span className="profile-usage">{usageText(usage)}</span>
        </Row>
        <Row title="缓存管理" detail="不会清除外观偏好">
          {clearing.state === 'done' && (
            <span className="profile-status profile-status--success" role="status">
              缓存已清理
            </span>
          )}
          {clearing.state === 'failed' && (
            <span className="profile-status profile-status--error" role="alert">
              清理未完成，请稍后重试
            </span>
          )}
          <button
            type="button"
            className="profile-button"
            disabled={clearing.state === 'running'}
            onClick={() => void clearCaches()}
          >
            {clearing.state === 'running' ? '正在清理' : '清理缓存'}
          </button>
        </Row>
      </Section>

      <SoftwareUpdateSection />

      <Section title="登录与安全" description="管理当前设备上的经销商登录状态。">
        <Row
          title="退出当前经销商账户"
          detail="将清除本机登录凭证，下次使用需重新输入手机号和验证码。"
        >
          <button
            type="button"
            className="profile-button profile-button--danger"
            disabled={leaving}
            onClick={leave}
          >
            {leaving ? (
              <>
                <LoaderCircle className="spin" size={16} aria-hidden="true" />
                正在退出
              </>
            ) : (
              <>
                <LogOut size={16} aria-hidden="true" />
                退出登录
              </>
            )}
          </button>
        </Row>
      </Section>
    </div>
  );
}
