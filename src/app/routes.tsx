import { lazy, Suspense, type ReactNode } from 'react';
import { Navigate, Route, Routes } from 'react-router';

import { ROUTE_GATES } from '../components/shellNavigation';
import { RouteLoading } from '../components/RouteLoading';
import { hasAppPermission, VELMO_APP_PERMISSIONS, type AppUser } from '../services/appAuth';

/** What a page of the route table may receive from the shell. */
export interface RouteContext {
  readonly user: AppUser;
  readonly logout: () => void;
}

export interface ShellRoute {
  readonly path: string;
  readonly render: (context: RouteContext) => ReactNode;
}

const HomePage = lazy(() =>
  import('../pages/HomePage').then((module) => ({ default: module.HomePage })),
);
const AiDesignPage = lazy(() =>
  import('../pages/AiDesignPage').then((module) => ({ default: module.AiDesignPage })),
);
const ProfilePage = lazy(() =>
  import('../pages/ProfilePage').then((module) => ({ default: module.ProfilePage })),
);
const ProductsPage = lazy(() =>
  import('../pages/ProductsPage').then((module) => ({ default: module.ProductsPage })),
);
const SmartShowroomPage = lazy(() =>
  import('../pages/SmartShowroomPage').then((module) => ({ default: module.SmartShowroomPage })),
);
const ProductDetailPage = lazy(() =>
  import('../pages/ProductDetailPage').then((module) => ({ default: module.ProductDetailPage })),
);
const CompanyPage = lazy(() =>
  import('../pages/CompanyPage').then((module) => ({ default: module.CompanyPage })),
);
const WebPortalPage = lazy(() =>
  import('../pages/WebPortalPage').then((module) => ({ default: module.WebPortalPage })),
);
const VideosPage = lazy(() =>
  import('../pages/VideosPage').then((module) => ({ default: module.VideosPage })),
);
const CaseVideosPage = lazy(() =>
  import('../pages/CaseVideosPage').then((module) => ({ default: module.CaseVideosPage })),
);
const AiTutorialsPage = lazy(() =>
  import('../pages/AiTutorialsPage').then((module) => ({ default: module.AiTutorialsPage })),
);
const DocumentsPage = lazy(() =>
  import('../pages/DocumentsPage').then((module) => ({ default: module.DocumentsPage })),
);
const DocumentReaderPage = lazy(() =>
  import('../pages/DocumentReaderPage').then((module) => ({ default: module.DocumentReaderPage })),
);
const FactoryLivePage = lazy(() =>
  import('../pages/FactoryLivePage').then((module) => ({ default: module.FactoryLivePage })),
);
const SearchPage = lazy(() =>
  import('../pages/SearchPage').then((module) => ({ default: module.SearchPage })),
);
const KnowledgePage = lazy(() =>
  import('../pages/KnowledgePage').then((module) => ({ default: module.KnowledgePage })),
);

/** The three gated features, as the home and search pages receive them. */
function featureFlags(user: AppUser) {
  return {
    canUseShowroom: hasAppPermission(user, VELMO_APP_PERMISSIONS.showroom),
    canUseFactoryLive: hasAppPermission(user, VELMO_APP_PERMISSIONS.factoryLive),
    canUseKnowledge: hasAppPermission(user, VELMO_APP_PERMISSIONS.knowledge),
  };
}

/** The pages the client carries; each page joins with its own entry. */
export const SHELL_ROUTES: readonly ShellRoute[] = [
  { path: '/', render: ({ user }) => <HomePage {...featureFlags(user)} /> },
  { path: '/ai-design', render: () => <AiDesignPage /> },
  { path: '/profile', render: ({ user, logout }) => <ProfilePage user={user} onLogout={logout} /> },
  { path: '/products', render: () => <ProductsPage /> },
  { path: '/products/:productId', render: () => <ProductDetailPage /> },
  { path: '/showroom', render: () => <SmartShowroomPage /> },
  { path: '/company', render: () => <CompanyPage /> },
  { path: '/browser', render: () => <WebPortalPage /> },
  { path: '/videos', render: () => <VideosPage /> },
  { path: '/case-videos', render: () => <CaseVideosPage /> },
  { path: '/ai-design/academy', render: () => <AiTutorialsPage /> },
  {
    path: '/documents',
    render: ({ user }) => (
      <DocumentsPage canUseKnowledge={hasAppPermission(user, VELMO_APP_PERMISSIONS.knowledge)} />
    ),
  },
  { path: '/documents/:documentId', render: () => <DocumentReaderPage /> },
  { path: '/factory-live', render: () => <FactoryLivePage /> },
  { path: '/search', render: ({ user }) => <SearchPage {...featureFlags(user)} /> },
  {
    path: '/knowledge',
    render: ({ user }) => (
      <KnowledgePage canUseSpeech={hasAppPermission(user, VELMO_APP_PERMISSIONS.speech)} />
    ),
  },
];

export function routedPaths(routes: readonly ShellRoute[]): ReadonlySet<string> {
  return new Set(routes.map((route) => route.path));
}

/** A gated page for users holding its permission; anyone else is sent home without a new entry. */
function Gate({
  permission,
  user,
  children,
}: {
  permission?: string;
  user: AppUser;
  children: ReactNode;
}) {
  if (permission !== undefined && !hasAppPermission(user, permission)) {
    return <Navigate to="/" replace />;
  }
  return children;
}

/** The route table behind the shell; unknown paths are replaced by "/". */
export function ShellRoutes({
  routes,
  context,
}: {
  routes: readonly ShellRoute[];
  context: RouteContext;
}) {
  return (
    <Suspense fallback={<RouteLoading />}>
      <Routes>
        {routes.map((route) => (
          <Route
            key={route.path}
            path={route.path}
            element={
              <Gate permission={ROUTE_GATES[route.path]} user={context.user}>
                {route.render(context)}
              </Gate>
            }
          />
        ))}
        <Route path="*" element={<Navigate to="/" replace />} />
      </Routes>
    </Suspense>
  );
}
