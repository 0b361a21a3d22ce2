import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { App } from './app/App';
import { StartupReadiness } from './app/StartupReadiness';
import { initializeDesktopPlatform } from './services/desktopPlatform';
import { installHostRuntime } from './services/hostRuntime';
import './styles/fonts.css';
import './styles/tokens.css';
import './styles/base.css';
import './styles/titlebar.css';
import './styles/shell.css';
import './styles/loading.css';
import './styles/login.css';
import './styles/profile.css';
import './styles/markdown.css';
import './styles/knowledge.css';

installHostRuntime();
initializeDesktopPlatform();

const rootElement = document.getElementById('root');
if (rootElement) {
  createRoot(rootElement).render(
    <StrictMode>
      <StartupReadiness />
      <App />
    </StrictMode>,
  );
}
