import { Button } from "../components/Button";
import { EmptyStatePicture } from "../components/EmptyStatePicture";
import { openDialog } from "../dialogs/dialog-store";

export function EmptyState() {
  return (
    <div className="empty-state">
      <EmptyStatePicture size={72} />
      <h2 className="empty-state-title">No tunnels yet</h2>
      <p className="empty-state-text">Start your app, then give it an address.</p>
      <Button variant="primary" size="xl" className="empty-state-create" onClick={() => openDialog({ kind: "create" })}>
        Create tunnel
      </Button>
    </div>
  );
}
