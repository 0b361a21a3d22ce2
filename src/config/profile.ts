/** Deployment settings fixed at build time (the same file the host is built with). */
export interface DesignServiceOrigins {
  readonly domain: string;
  readonly editorOrigin: string;
  readonly inspirationOrigin: string;
  readonly xrViewerOrigin: string;
  readonly signInOrigin: string;
}

export interface CameraCloudSettings {
  readonly primaryDomain: string;
  readonly streamingDomains: readonly string[];
  readonly otherDomain: string;
  readonly consumerDomains: readonly string[];
  readonly deviceImageDomain: string;
  readonly openApiOrigin: string;
  readonly playerScriptOrigin: string;
}

export interface DeploymentProfile {
  readonly profile: 'local' | 'production';
  readonly appApiOrigin: string;
  /** Only in the local profile: the application API of the development server mode. */
  readonly localAppApiOrigin?: string;
  readonly cdnHost: string;
  readonly videoOnDemandOrigin: string;
  readonly documentAnalysisImageHost: string;
  readonly makerWebsiteOrigin: string;
  readonly brandWebsiteOrigin: string;
  readonly sisterBrandWebsiteOrigin: string;
  readonly designService: DesignServiceOrigins;
  readonly cameraCloud: CameraCloudSettings;
}

declare const __VELMO_PROFILE__: DeploymentProfile;

export const deploymentProfile: DeploymentProfile = __VELMO_PROFILE__;
