import { useLocation } from 'react-router';

import { ContentLoading, type ContentLoadingProps } from './ContentLoading';

type RouteLoadingView = Pick<ContentLoadingProps, 'variant' | 'title' | 'eyebrow' | 'videoAspect'>;

const ROUTE_LOADING: readonly (readonly [string, RouteLoadingView])[] = [
  ['/products/', { variant: 'detail', title: '产品详情' }],
  [
    '/products',
    { variant: 'products', title: '产品中心', eyebrow: 'PRODUCT SYSTEM / MATERIAL INDEX' },
  ],
  ['/documents/', { variant: 'detail', title: '资料阅读' }],
  ['/documents', { variant: 'documents', title: '资料中心', eyebrow: 'VELMO KNOWLEDGE' }],
  ['/showroom', { variant: 'showroom', title: '智慧展厅', eyebrow: 'VELMO · IMMERSIVE GALLERY' }],
  ['/case-videos', { variant: 'videos', title: '案例视频', eyebrow: 'VELMO · CASE REELS' }],
  ['/videos', { variant: 'videos', title: '品牌视频', eyebrow: 'VELMO · BRAND FILMS' }],
  ['/company', { variant: 'company', title: '公司与品牌介绍' }],
  ['/factory-live', { variant: 'videos', title: '工厂直播' }],
  ['/ai-design/academy', { variant: 'videos', title: 'AI 教学' }],
];

/** The skeleton that stands for a page while its code loads, by the path's first matching prefix. */
export function routeLoadingView(path: string): RouteLoadingView {
  const view = ROUTE_LOADING.find(([prefix]) => path.startsWith(prefix))?.[1] ?? {
    variant: 'documents',
  };
  return path === '/case-videos' ? { ...view, videoAspect: 'portrait' } : view;
}

export function RouteLoading() {
  const { pathname } = useLocation();
  return <ContentLoading {...routeLoadingView(pathname)} />;
}
