import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { App } from './app/App';
import { StartupReadiness } from './app/StartupReadiness';
import { installHostRuntime } from './services/hostRuntime';
import './styles/tokens.css';
import './styles/base.css';
import './styles/login.css';
import './styles/profile.css';

installHostRuntime();

const rootElement = document.getElementById('root');
if (rootElement) {
  createRoot(rootElement).render(
    <StrictMode>
      <StartupReadiness />
      <App />
    </StrictMode>,
  );
}
