// Everything the screens and the cache need to reach the native side.
export * from "./generated";
export type { EventBinding, EventHandler, EventOperations, WindowHandle } from "./runtime";
export { RpcError, unwrap, errorCode, errorMessage, readTunnelError, ERROR_CODES } from "./errors";
export {
  isLaunchAtLoginEnabled,
  enableLaunchAtLogin,
  disableLaunchAtLogin,
  logError,
  openUrlFacility,
  writeClipboardText,
  startDragging,
  setWindowSize,
  saveFileDialog,
  writeFile,
} from "./facilities";
