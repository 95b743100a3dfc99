// The main window's route screen, loaded on first use.
import { MainWindow } from "../main-window/MainWindow";

export default MainWindow;
