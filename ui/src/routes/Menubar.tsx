// The tray popover's route screen, loaded on first use.
import { MenubarPopover } from "../menubar/MenubarPopover";

export default MenubarPopover;
