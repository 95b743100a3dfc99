import { describe, expect, it } from "vitest";
import { parseSearch, validateMainSearch } from "./search";

const read = (text: string) => validateMainSearch(parseSearch(text));

describe("the main window's search", () => {
  it.each([
    ["?dialog=detail&id=myapp.local&edit=true", { dialog: "detail", id: "myapp.local", edit: true }],
    ["?dialog=settings", { dialog: "settings" }],
    ["?id=42", { id: "42" }],
    ["?id=12345678901234567890", { id: "12345678901234567890" }],
    ["?id=007", { id: "007" }],
    ["?id=%2242%22", { id: "42" }],
    ["?edit=false", { edit: false }],
    ["?other=1", {}],
    ["", {}],
  ])("%s reads %j", (text, search) => {
    expect(read(text)).toEqual(search);
  });

  it.each(["?dialog=nope", "?dialog=1", "?edit=yes", "?edit=1", "?id=true", "?id=%7B%7D", "?id=null"])(
    "%s is invalid",
    (text) => {
      expect(() => read(text)).toThrow();
    },
  );
});
