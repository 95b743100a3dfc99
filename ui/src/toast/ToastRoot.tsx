// The toast area, placed once in each window's root component. Timing, the limit
// of three and pausing (pointer over the area, focus inside it, window not
// focused) are the toast library's own; this component only draws the toasts.

import { Toast } from "@base-ui/react/toast";
import { X } from "lucide-react";
import "./toast.css";
import { TOAST_LIMIT, TOAST_TIMEOUT_MS, toastManager } from "./toasts";

type Manager = ReturnType<typeof Toast.createToastManager>;

export function ToastRoot({ manager = toastManager }: { manager?: Manager }) {
  return (
    <Toast.Provider toastManager={manager} limit={TOAST_LIMIT} timeout={TOAST_TIMEOUT_MS}>
      <Toast.Portal>
        <Toast.Viewport className="toast-viewport">
          <ToastList />
        </Toast.Viewport>
      </Toast.Portal>
    </Toast.Provider>
  );
}

function ToastList() {
  const { toasts } = Toast.useToastManager();
  return toasts.map((item) => (
    // No swipe gestures: a toast closes by its time-out or its dismiss button. For assistive technology each toast is
    // a small dialog, named by what it is and described by its text.
    <Toast.Root
      key={item.id}
      toast={item}
      swipeDirection={[]}
      className="toast"
      data-tone={item.type}
      aria-label="Notification"
    >
      {item.type ? <span className="toast-dot" data-tone={item.type} aria-hidden /> : null}
      {/* The description is rendered as text, never as markup. */}
      <Toast.Description className="toast-text" />
      {item.type === "error" ? (
        <Toast.Close className="toast-dismiss" aria-label="Dismiss">
          <X size={14} aria-hidden />
        </Toast.Close>
      ) : null}
    </Toast.Root>
  ));
}
