import { useSiteMutations } from "../actions/site-actions";
import { ConfirmDialog } from "../dialogs/DialogFrame";
import { deleteWarning, siteName } from "../presentation/site";
import { useSite } from "./use-site";

export function DeleteSiteDialog({ id, onOpenChange }: { id: string; onOpenChange: (open: boolean) => void }) {
  const { site } = useSite(id);
  const { remove } = useSiteMutations(id);
  if (!site) return null;
  return (
    <ConfirmDialog
      title={`Delete ${siteName(site)}?`}
      description={deleteWarning(site)}
      confirm="Delete"
      onConfirm={() => {
        remove.mutate();
        onOpenChange(false);
      }}
      onOpenChange={onOpenChange}
    />
  );
}

export default DeleteSiteDialog;
