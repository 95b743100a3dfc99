// The menu family, on Base UI's menu: it owns the open state, focus, the
// highlight with wrapping arrow keys, Escape and the modal outside press.

import "./components.css";
import { Menu as BaseMenu } from "@base-ui/react/menu";
import { Check } from "lucide-react";
import type { ComponentProps, ReactNode } from "react";

export function Menu(props: ComponentProps<typeof BaseMenu.Root>) {
  return <BaseMenu.Root modal {...props} />;
}

export function MenuTrigger({ className, ...props }: ComponentProps<typeof BaseMenu.Trigger>) {
  return <BaseMenu.Trigger className={className} {...props} />;
}

export interface MenuPopupProps {
  align?: "start" | "center" | "end";
  side?: "top" | "bottom" | "left" | "right";
  sideOffset?: number;
  className?: string;
  children: ReactNode;
}

export function MenuPopup({ align = "end", side = "bottom", sideOffset = 6, className, children }: MenuPopupProps) {
  return (
    <BaseMenu.Portal>
      <BaseMenu.Positioner className="menu-positioner" align={align} side={side} sideOffset={sideOffset}>
        <BaseMenu.Popup className={["menu-popup", className].filter(Boolean).join(" ")}>{children}</BaseMenu.Popup>
      </BaseMenu.Positioner>
    </BaseMenu.Portal>
  );
}

export interface MenuItemProps {
  tone?: "default" | "danger" | "link";
  disabled?: boolean;
  onSelect?: () => void;
  className?: string;
  children: ReactNode;
}

export function MenuItem({ tone = "default", disabled, onSelect, className, children }: MenuItemProps) {
  return (
    <BaseMenu.Item
      className={["menu-item", className].filter(Boolean).join(" ")}
      data-tone={tone}
      disabled={disabled}
      onClick={onSelect}
    >
      {children}
    </BaseMenu.Item>
  );
}

export function MenuGroup({ label, note, children }: { label: string; note?: string; children: ReactNode }) {
  return (
    <BaseMenu.Group className="menu-group">
      <BaseMenu.GroupLabel className="menu-group-label">
        <span>{label}</span>
        {note ? <span className="menu-group-note">{note}</span> : null}
      </BaseMenu.GroupLabel>
      {children}
    </BaseMenu.Group>
  );
}

export function MenuRadioGroup({
  value,
  onValueChange,
  children,
}: {
  value: string;
  onValueChange: (value: string) => void;
  children: ReactNode;
}) {
  return (
    <BaseMenu.RadioGroup value={value} onValueChange={(next) => onValueChange(next as string)}>
      {children}
    </BaseMenu.RadioGroup>
  );
}

export function MenuRadioItem({
  value,
  closeOnClick = true,
  disabled,
  children,
}: {
  value: string;
  closeOnClick?: boolean;
  disabled?: boolean;
  children: ReactNode;
}) {
  return (
    <BaseMenu.RadioItem className="menu-item menu-radio-item" value={value} closeOnClick={closeOnClick} disabled={disabled}>
      <span className="menu-radio-text">{children}</span>
      <BaseMenu.RadioItemIndicator className="menu-radio-mark">
        <Check size={16} aria-hidden />
      </BaseMenu.RadioItemIndicator>
    </BaseMenu.RadioItem>
  );
}

export function MenuSeparator() {
  return <BaseMenu.Separator className="menu-separator" />;
}
