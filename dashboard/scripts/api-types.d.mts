// The generator's functions as the dashboard's tests call them (scripts/api-types.mjs).
export function generate(document: unknown): string;
export function firstDifference(
  checkedIn: string,
  generated: string,
): { line: number; checkedIn: string; generated: string } | null;
export function checkReport(file: string, checkedIn: string, generated: string, hint: string): string | null;
