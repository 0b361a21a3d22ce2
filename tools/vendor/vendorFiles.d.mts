export const PDF_ENGINE_PREFIX: string;

/** The file behind a /vendor/ path (already percent-decoded) that the table carries, or null. */
export function vendorFile(path: string): { file: string; type: string } | null;
