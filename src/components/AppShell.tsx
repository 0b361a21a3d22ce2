import { ArrowLeft, ChevronLeft, Menu, Moon, Search, Sun } from 'lucide-react';
import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { Link, useLocation, useNavigate } from 'react-router';

import { useTheme } from '../app/ThemeProvider';
import { usePageScrollRestoration } from '../hooks/usePageScrollRestoration';
import { dealerIdentity, type AppUser } from '../services/appAuth';
import { usesCommandKey } from '../services/desktopPlatform';
import { prefetchDesktopRoute } from '../services/routePrefetch';
import { BrandMark } from './BrandMark';
import { DesktopTitleBar } from './DesktopTitleBar';
import {
  isImmersivePath,
  pageTitle,
  pathWithin,
  visibleNavigation,
  type NavigationEntry,
} from './shellNavigation';

const SIDEBAR_WIDTH = { expanded: '240px', collapsed: '78px' };

export interface AppShellProps {
  readonly user: AppUser;
  /** Paths whose pages the client carries; entries and the search button of others stay hidden. */
  readonly routedPaths: ReadonlySet<string>;
  readonly children: ReactNode;
}

function SideNavigation({
  entries,
  collapsed,
  path,
}: {
  entries: NavigationEntry[];
  collapsed: boolean;
  path: string;
}) {
  const groups = [...new Set(entries.map((entry) => entry.group))];
  return (
    <nav className="side-nav" aria-label="主导航">
      {groups.map((group) => (
        <div key={group} className="side-nav__group">
          <p className="side-nav__group-label">{group}</p>
          {entries
            .filter((entry) => entry.group === group)
            .map(({ path: target, label, Icon }) => (
              <Link
                key={target}
                to={target}
                className={pathWithin(path, target) ? 'side-nav__item is-active' : 'side-nav__item'}
                aria-current={pathWithin(path, target) ? 'page' : undefined}
                title={collapsed ? label : undefined}
                onPointerEnter={() => prefetchDesktopRoute(target)}
                onFocus={() => prefetchDesktopRoute(target)}
              >
                <Icon size={19} strokeWidth={1.65} aria-hidden="true" />
                <span className="side-nav__label">{label}</span>
              </Link>
            ))}
        </div>
      ))}
    </nav>
  );
}

function TopBar({ user, path, canSearch }: { user: AppUser; path: string; canSearch: boolean }) {
  const navigate = useNavigate();
  const { resolvedTheme, cycleTheme } = useTheme();
  const identity = dealerIdentity(user);
  const home = path === '/';
  return (
    <header className="app-topbar">
      {!home && (
        <button
          type="button"
          className="app-topbar__back"
          aria-label="返回"
          title="返回"
          onClick={() => navigate(-1)}
        >
          <ArrowLeft size={19} strokeWidth={1.65} aria-hidden="true" />
        </button>
      )}
      <div className="app-topbar__heading">
        {home ? (
          <h1 className="app-topbar__system-title">品牌数智工作台</h1>
        ) : (
          <>
            <p className="app-topbar__index">VELMO / DESKTOP</p>
            <h1 className="app-topbar__title">{pageTitle(path)}</h1>
          </>
        )}
      </div>
      <div className="app-topbar__actions">
        {canSearch && (
          <button
            type="button"
            className="app-topbar__search"
            aria-label="搜索"
            onClick={() => navigate('/search')}
          >
            <Search size={17} strokeWidth={1.65} aria-hidden="true" />
            <span className="app-topbar__search-text">搜索产品、案例与资料</span>
            <kbd className="app-topbar__search-key">{usesCommandKey() ? '⌘ K' : 'Ctrl K'}</kbd>
          </button>
        )}
        <button
          type="button"
          className="app-topbar__theme"
          aria-label="切换外观"
          title="切换外观"
          onClick={cycleTheme}
        >
          {resolvedTheme === 'dark' ? (
            <Sun size={18} strokeWidth={1.65} aria-hidden="true" />
          ) : (
            <Moon size={18} strokeWidth={1.65} aria-hidden="true" />
          )}
        </button>
        <button
          type="button"
          className="dealer-badge"
          aria-label={`查看经销商信息：${identity.name}`}
          title="查看经销商账户"
          onClick={() => navigate('/profile')}
        >
          <span className="dealer-badge__name">{identity.name}</span>
          <span className="dealer-badge__summary">{identity.summary}</span>
        </button>
      </div>
    </header>
  );
}

/** Command+K or Control+K anywhere in the shell, also while typing, opens search. */
function useSearchShortcut(enabled: boolean) {
  const navigate = useNavigate();
  useEffect(() => {
    if (!enabled) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (!(event.metaKey || event.ctrlKey) || event.key.toLowerCase() !== 'k') return;
      event.preventDefault();
      navigate('/search');
    };
    addEventListener('keydown', onKey, { capture: true });
    return () => removeEventListener('keydown', onKey, { capture: true });
  }, [enabled, navigate]);
}

/** The frame around every signed-in page: title bar, sidebar, top bar and the scrolling main area. */
export function AppShell({ user, routedPaths, children }: AppShellProps) {
  const { pathname } = useLocation();
  const [collapsed, setCollapsed] = useState(false);
  const main = useRef<HTMLElement>(null);
  const immersive = isImmersivePath(pathname);
  const browser = pathname === '/browser';
  const canSearch = routedPaths.has('/search');
  usePageScrollRestoration(main, !immersive);
  useSearchShortcut(canSearch);

  const classes = [
    'app-shell',
    collapsed ? 'app-shell--collapsed' : '',
    immersive ? 'app-shell--immersive' : '',
    browser ? 'app-shell--browser' : '',
    pathname === '/' ? 'app-shell--home' : '',
  ]
    .filter(Boolean)
    .join(' ');
  const style = {
    '--app-sidebar-width': collapsed ? SIDEBAR_WIDTH.collapsed : SIDEBAR_WIDTH.expanded,
  } as CSSProperties;

  return (
    <div className={classes} style={style}>
      <DesktopTitleBar scope={browser ? 'browser' : 'shell'} />
      {!browser && (
        <aside className="app-sidebar">
          <div className="app-sidebar__brand">
            <BrandMark compact={collapsed} />
          </div>
          <SideNavigation
            entries={visibleNavigation(user, routedPaths)}
            collapsed={collapsed}
            path={pathname}
          />
          <button
            type="button"
            className="app-sidebar__collapse"
            aria-label={collapsed ? '展开导航' : '收起导航'}
            title={collapsed ? '展开导航' : '收起导航'}
            onClick={() => setCollapsed((value) => !value)}
          >
            {collapsed ? (
              <Menu size={19} strokeWidth={1.65} aria-hidden="true" />
            ) : (
              <ChevronLeft size={19} strokeWidth={1.65} aria-hidden="true" />
            )}
          </button>
        </aside>
      )}
      <div className="app-shell__body">
        {!immersive && <TopBar user={user} path={pathname} canSearch={canSearch} />}
        <main className="app-shell__main" ref={main}>
          {children}
        </main>
      </div>
      <span className="app-shell__accent-line" aria-hidden="true" />
    </div>
  );
}
