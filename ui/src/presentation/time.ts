// Times and counts as the page words them. Times arrive as RFC 3339 text in UTC
// and are shown in the web view's local time zone.

const MS_PER_MINUTE = 60_000;
const MINUTES_PER_DAY = 1_440;
const MINUTES_PER_MONTH = 43_200;
const MINUTES_PER_YEAR = 525_600;

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** "1 site", "0 sites", "2 addresses" (with the plural given). */
export function countNoun(count: number, word: string, plural = `${word}s`): string {
  return `${count} ${count === 1 ? word : plural}`;
}

function distance(count: number, unit: string): string {
  return countNoun(count, unit);
}

/**
 * The distance between a time and now with its direction ("in 5 minutes",
 * "2 hours ago"). Days and longer count calendar time: a daylight-saving change
 * between the two times does not shift the count.
 */
export function relativeTime(time: string, now: number | Date = Date.now()): string {
  const then = new Date(time);
  const current = new Date(now);
  const diff = then.getTime() - current.getTime();
  const [earlier, later] = diff > 0 ? [current, then] : [then, current];
  const gap = Math.abs(diff);
  const minutes = gap / MS_PER_MINUTE;
  // Wall-clock minutes between the two: the gap plus the change of the local offset.
  const calendarMinutes = minutes + (earlier.getTimezoneOffset() - later.getTimezoneOffset());

  let phrase: string;
  if (minutes < 1) phrase = distance(Math.round(gap / 1000), "second");
  else if (minutes < 60) phrase = distance(Math.round(minutes), "minute");
  else if (minutes < MINUTES_PER_DAY) phrase = distance(Math.round(minutes / 60), "hour");
  else if (calendarMinutes < MINUTES_PER_MONTH) phrase = distance(Math.round(calendarMinutes / MINUTES_PER_DAY), "day");
  else if (calendarMinutes < MINUTES_PER_YEAR) {
    const months = Math.round(calendarMinutes / MINUTES_PER_MONTH);
    phrase = months === 12 ? distance(1, "year") : distance(months, "month");
  } else phrase = distance(Math.round(calendarMinutes / MINUTES_PER_YEAR), "year");

  return diff > 0 ? `in ${phrase}` : `${phrase} ago`;
}

const twoDigits = (value: number) => String(value).padStart(2, "0");

/** Local time of day on the 24-hour clock, "HH:mm". */
export function clockTime(time: string): string {
  const date = new Date(time);
  return `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}`;
}

/** Local date as "MMM d", for example "Mar 5". */
export function shortDate(time: string): string {
  const date = new Date(time);
  return `${MONTHS[date.getMonth()] ?? ""} ${date.getDate()}`;
}
