import "./components.css";
import type { ButtonHTMLAttributes } from "react";

export type ButtonVariant = "default" | "field" | "primary" | "ghost" | "quiet" | "danger" | "link";
export type ButtonSize = "sm" | "md" | "lg" | "xl" | "icon" | "icon-md";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

/** The class names of a button's look, for controls that render a button of their own (menu triggers). */
export function buttonClass(variant: ButtonVariant = "default", size: ButtonSize = "md", extra?: string): string {
  return ["button", `button-${variant}`, `button-${size}`, extra].filter(Boolean).join(" ");
}

export function Button({ variant, size, className, type = "button", ...props }: ButtonProps) {
  return <button type={type} data-slot="button" className={buttonClass(variant, size, className)} {...props} />;
}
