import "./components.css";
import { Switch as BaseSwitch } from "@base-ui/react/switch";

export interface SwitchProps {
  checked: boolean;
  /** Receives the new state; the screen decides whether `checked` follows. */
  onCheckedChange: (checked: boolean) => void;
  size?: "default" | "sm";
  disabled?: boolean;
  label: string;
  className?: string;
}

export function Switch({ checked, onCheckedChange, size = "default", disabled, label, className }: SwitchProps) {
  const classes = ["switch", size === "sm" ? "switch-small" : "", className].filter(Boolean).join(" ");
  return (
    <BaseSwitch.Root
      data-slot="switch"
      className={classes}
      checked={checked}
      onCheckedChange={(next) => onCheckedChange(next)}
      disabled={disabled}
      aria-label={label}
    >
      <BaseSwitch.Thumb className="switch-thumb" />
    </BaseSwitch.Root>
  );
}
