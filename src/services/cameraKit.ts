/**
 * Where the camera player kit comes from. The production profile loads the vendor's kit, carried in
 * the asset table with its decoders; the local profile has no vendor cloud to talk to and gets a
 * stand-in with the same calls and callbacks. The profile is a build-time constant, so the branch
 * not taken, and the stand-in with it, is left out of the bundle.
 */
import type { CameraKit } from './factoryLivePlayer';

declare const __VELMO_LOCAL_PROFILE__: boolean;

const VENDOR_KIT_SCRIPT = '/vendor/ezuikit-js/ezuikit.js';
export const CAMERA_KIT_STATIC_PATH = '/vendor/ezuikit-js/ezuikit_static';

let vendorKit: Promise<CameraKit> | null = null;

function loadVendorKit(): Promise<CameraKit> {
  vendorKit ??= new Promise<CameraKit>((resolve, reject) => {
    const script = document.createElement('script');
    script.src = VENDOR_KIT_SCRIPT;
    script.async = true;
    script.onload = () => {
      const kit = (globalThis as { EZUIKit?: CameraKit }).EZUIKit;
      if (typeof kit?.EZUIKitPlayer === 'function') resolve(kit);
      else reject(new Error('the camera player kit did not register'));
    };
    script.onerror = () => reject(new Error('the camera player kit did not load'));
    document.head.append(script);
  }).catch((error: unknown) => {
    vendorKit = null;
    throw error;
  });
  return vendorKit;
}

export function loadCameraKit(): Promise<CameraKit> {
  if (__VELMO_LOCAL_PROFILE__) {
    return import('./localProfile/standInCameraKit').then((module) => module.standInCameraKit);
  }
  return loadVendorKit();
}
