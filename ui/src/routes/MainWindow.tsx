// The main window's screens arrive in later work; this holds their place.
export default function MainWindow() {
  return (
    <main data-route="main">
      Varlo
    </main>
  );
}
