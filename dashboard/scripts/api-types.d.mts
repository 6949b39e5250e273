// The generator's function as the dashboard's tests call it (scripts/api-types.mjs).
export function generate(document: unknown): string;
