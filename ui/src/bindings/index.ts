// Everything the screens and the cache need to reach the native side.
export * from "./generated";
export type { EventBinding, EventHandler } from "./runtime";
export { RpcError, unwrap, errorCode, errorMessage, readTunnelError, ERROR_CODES } from "./errors";
export {
  isLaunchAtLoginEnabled,
  enableLaunchAtLogin,
  disableLaunchAtLogin,
  logError,
} from "./facilities";
