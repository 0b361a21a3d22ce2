import { useEffect } from 'react';

import { invoke, isDesktopBridgePresent } from '../services/hostBridge';

type InvokeCommand = (command: string) => Promise<unknown>;

/**
 * The readiness signal: tells the host, once per page load, that the interface has rendered so
 * it can reveal the main window. Failures are ignored; the host's fail-open covers them.
 */
export function createStartupCompletionHandler(invokeCommand: InvokeCommand) {
  let requested = false;
  return (insideDesktopHost: boolean = isDesktopBridgePresent()): void => {
    if (!insideDesktopHost || requested) return;
    requested = true;
    invokeCommand('complete_startup').catch(() => undefined);
  };
}

// One handler per page load, so a component mounted twice (development) still signals once.
const signalStartupComplete = createStartupCompletionHandler((command) => invoke(command));

/** Renders nothing; sends the readiness signal after the first committed render. */
export function StartupReadiness() {
  useEffect(() => {
    performance.mark('velmo-first-render');
    signalStartupComplete();
  }, []);
  return null;
}
