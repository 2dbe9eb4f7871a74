// shopen for Node.js: the declarations of the ES module entry.

/** The stable name of each status of the shell's failure table. */
export type ShopenErrorCode =
  | 'SHOPEN_OUT_OF_RESOURCES'        // 0
  | 'SHOPEN_UNKNOWN_FAILURE'         // 1
  | 'SHOPEN_FILE_NOT_FOUND'          // 2
  | 'SHOPEN_PATH_NOT_FOUND'          // 3
  | 'SHOPEN_ACCESS_DENIED'           // 5
  | 'SHOPEN_OUT_OF_MEMORY'           // 8
  | 'SHOPEN_BAD_FORMAT'              // 11
  | 'SHOPEN_SHARING_VIOLATION'       // 26
  | 'SHOPEN_ASSOCIATION_INCOMPLETE'  // 27
  | 'SHOPEN_DDE_TIMEOUT'             // 28
  | 'SHOPEN_DDE_FAILED'              // 29
  | 'SHOPEN_DDE_BUSY'                // 30
  | 'SHOPEN_NO_ASSOCIATION'          // 31
  | 'SHOPEN_DLL_NOT_FOUND';          // 32

export interface OpenOptions {
  /** For a program: its parameters, one string split as the Windows shell splits it. */
  parameters?: string | null;
  /** The folder a program starts in; the caller's own when absent or empty. */
  directory?: string | null;
}

/** The shell refused the request. */
export declare class ShopenError extends Error {
  readonly name: 'ShopenError';
  /** The failure table's number (0 to 32). */
  readonly status: number;
  /** The stable name of the status. */
  readonly code: ShopenErrorCode;
  /** The table's fixed line. */
  readonly message: string;
}

/**
 * Asks the platform's shell to open `target` (document, folder, program or
 * URL). Resolves when the shell took the request; rejects with a
 * ShopenError carrying its verdict otherwise, or with an Error whose code
 * is SHOPEN_NO_PLATFORM, SHOPEN_NOT_INSTALLED, SHOPEN_NOT_STARTED,
 * SHOPEN_TOOL_KILLED or SHOPEN_UNEXPECTED_OUTPUT when the packaged
 * executable could not give one, or a TypeError for a value that is no
 * string or holds a NUL character.
 */
export declare function open(target: string, options?: OpenOptions): Promise<void>;

/** The packaged executable for this machine; throws where there is none. */
export declare function executablePath(): string;

/** The platform package npm installs for a process.platform and process.arch, or null. */
export declare function platformPackage(platform: string, arch: string): string | null;

export default open;
