import {
  Bot,
  Building2,
  FileText,
  House,
  Images,
  PackageOpen,
  Sparkles,
  SquarePlay,
  Video,
  Warehouse,
  type LucideIcon,
} from 'lucide-react';

import { hasAppPermission, VELMO_APP_PERMISSIONS, type AppUser } from '../services/appAuth';

/** The shell's pure rules: navigation entries, page titles, gates and layout states by path. */
export interface NavigationEntry {
  readonly group: '品牌工作台' | '智慧体验';
  readonly path: string;
  readonly label: string;
  readonly Icon: LucideIcon;
  readonly permission?: string;
}

export const NAVIGATION: readonly NavigationEntry[] = [
  { group: '品牌工作台', path: '/', label: '首页', Icon: House },
  { group: '品牌工作台', path: '/company', label: '公司与品牌', Icon: Building2 },
  { group: '品牌工作台', path: '/products', label: '产品中心', Icon: PackageOpen },
  {
    group: '品牌工作台',
    path: '/showroom',
    label: '智慧展厅',
    Icon: Images,
    permission: VELMO_APP_PERMISSIONS.showroom,
  },
  { group: '品牌工作台', path: '/videos', label: '品牌视频', Icon: SquarePlay },
  { group: '品牌工作台', path: '/documents', label: '资料中心', Icon: FileText },
  { group: '智慧体验', path: '/case-videos', label: '案例视频', Icon: Video },
  {
    group: '智慧体验',
    path: '/factory-live',
    label: '工厂直播',
    Icon: Warehouse,
    permission: VELMO_APP_PERMISSIONS.factoryLive,
  },
  {
    group: '智慧体验',
    path: '/knowledge',
    label: 'AI 资料问答',
    Icon: Bot,
    permission: VELMO_APP_PERMISSIONS.knowledge,
  },
  { group: '智慧体验', path: '/ai-design', label: 'VELMO AI 设计', Icon: Sparkles },
];

/** Routes that only users holding a permission may open; others land on "/". */
export const ROUTE_GATES: Readonly<Record<string, string>> = {
  '/showroom': VELMO_APP_PERMISSIONS.showroom,
  '/factory-live': VELMO_APP_PERMISSIONS.factoryLive,
  '/knowledge': VELMO_APP_PERMISSIONS.knowledge,
};

/** The entries this user may see, among those whose page the client carries. */
export function visibleNavigation(
  user: AppUser,
  routedPaths: ReadonlySet<string>,
): NavigationEntry[] {
  return NAVIGATION.filter(
    (entry) =>
      routedPaths.has(entry.path) &&
      (entry.permission === undefined || hasAppPermission(user, entry.permission)),
  );
}

/** Whether `path` is `prefix` or lies below it ("/" matches only itself). */
export function pathWithin(path: string, prefix: string): boolean {
  if (prefix === '/') return path === '/';
  return path === prefix || path.startsWith(`${prefix}/`);
}

const TITLES: readonly (readonly [string, string])[] = [
  ['/company', '公司与品牌'],
  ['/products', '产品中心'],
  ['/showroom', '智慧展厅'],
  ['/case-videos', '案例视频'],
  ['/videos', '品牌视频'],
  ['/factory-live', '工厂监控直播'],
  ['/knowledge', 'AI 资料问答'],
  ['/documents', '资料中心'],
  ['/ai-design/academy', 'AI 学习中心'],
  ['/ai-design', 'VELMO AI 设计'],
  ['/search', '全局搜索'],
  ['/profile', '个人中心'],
  ['/browser', '品牌网站'],
  ['/', '品牌数智工作台'],
];

export function pageTitle(path: string): string {
  return TITLES.find(([prefix]) => pathWithin(path, prefix))?.[1] ?? 'VELMO';
}

const IMMERSIVE_PATHS = new Set(['/showroom', '/case-videos', '/browser']);

export const isImmersivePath = (path: string) => IMMERSIVE_PATHS.has(path);
