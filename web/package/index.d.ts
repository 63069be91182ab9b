// kovalt: the ballistics engine for JavaScript. The options are declared in options.d.ts,
// which is made from rangecard's option table.
import type { CaseOptions, FieldOptions } from './options.js';

export type { CaseOptions, FieldOptions } from './options.js';

/** One row of the table, the columns of rangecard's CSV in camelCase, at full precision. The
 * range is `rangeYd` or `rangeM` as the case's unit; an angle is null at the muzzle. */
export interface Row {
  rangeYd?: number;
  rangeM?: number;
  heightIn: number;
  heightCm: number;
  heightMoa: number | null;
  heightMil: number | null;
  deflectionIn: number;
  deflectionCm: number;
  deflectionMoa: number | null;
  deflectionMil: number | null;
  velocityFps: number;
  velocityMps: number;
  mach: number;
  timeS: number;
  vxFps: number;
  vyFps: number;
  vzFps: number;
  /** With a bullet weight; null beyond the double range. */
  energyFtlb?: number | null;
  energyJ?: number | null;
  /** With a look angle: the distance over level ground. */
  horizontalYd?: number;
  horizontalM?: number;
  /** With a twist: the spin drift, inches, in the deflection, and the aerodynamic jump, MOA,
   * in the height. */
  spinDriftIn?: number;
  jumpMoa?: number;
  /** With a crossing target: the lead, positive to the right; the angles null at the muzzle. */
  leadIn?: number | null;
  leadCm?: number | null;
  leadMoa?: number | null;
  leadMil?: number | null;
  /** Columns that other options add, by their CSV names in camelCase. */
  [column: string]: number | null | undefined;
}

/** A trial of the zero search: the elevation tried and the height it gave at the zero range. */
export interface Trial {
  elevationMoa: number;
  heightFt: number;
}

export interface TrajectoryResult {
  /** The elevation fired, minutes: found by the zero search, or as given. */
  elevationMoa: number;
  /** With a zero range: whether the search matched. */
  matched?: boolean;
  trials: Trial[];
  rows: Row[];
  /** The marks along the trajectory, as rangecard's JSON has them; null when it has none. */
  readonly marks: unknown[] | Record<string, unknown> | null;
  /** The density ratio the case was computed with (worked out from field conditions). */
  densityRatio: number;
  /** With a twist: the stability factor. */
  stabilityFactor: number | null;
  /** The case's range unit, projectile identification, drag type and zero range. */
  unit: 'yards' | 'meters';
  id: string;
  drag: string;
  zero: number;
  /** What rangecard says on stderr about a case it computes all the same. */
  warnings: string[];
  /** The case object of rangecard's JSON, parsed, with rangecard's keys (made when asked for). */
  readonly report: Record<string, unknown>;
  /** rangecard --format json for this case, byte for byte (made when asked for). */
  readonly json: string;
}

/** A value rangecard refuses, in its words (`message`, as rangecard prints it). */
export class OptionError extends Error {
  name: 'OptionError';
  /** The option by its name here (camelCase). */
  option: string;
  /** The option by rangecard's name (sight-height). */
  optionName: string;
  /** The value as given, as text. */
  value: string;
  reason: string;
  /** In cases(), svg() and html(): the case's position. */
  caseIndex?: number;
}

/** A case the engine cannot compute: the error number and place. */
export class KovaltError extends Error {
  name: 'KovaltError';
  /** The error number (5, 6, 9, 11, ...). */
  code: number;
  /** The place number. */
  place: number;
  /** The engine's message alone. */
  detail: string;
  /** rangecard's JSON for the case, with its error object. */
  json?: string;
  caseIndex?: number;
}

export interface OptionSpec {
  /** rangecard's name (sight-height). */
  name: string;
  /** The name here (sightHeight). */
  jsName: string;
  /** Takes no value (a yes/no choice). */
  flag: boolean;
  /** The value's name in the help (V, BC, D). */
  value: string;
  /** Meaning, unit and default. */
  help: string;
  /** A field condition (for airDensityRatio). */
  field: boolean;
  /** An effect beyond a level shot, off unless given. */
  effect: boolean;
  /** Where rangecard's help lists it: the case, the bullet's own drag, field conditions, the
   * effects beyond a level shot, the day of the zero, or the whole shot. */
  group: 'case' | 'drag' | 'field' | 'effect' | 'zero' | 'shot';
}

export interface PictureSettings {
  /** The chart's size in pixels, "WIDTHxHEIGHT" (800x500). */
  size?: string;
}

/** Computes one case. Throws OptionError for a bad value, KovaltError when the engine fails. */
export function trajectory(options?: CaseOptions): TrajectoryResult;

/** Computes many cases, in input order. A failed case is its error in its place, unless
 * `errors: 'raise'`, which throws the first. Case numbers in the JSON are the positions + 1. */
export function cases(
  list: CaseOptions[],
  settings?: { errors?: 'return' | 'raise' },
): Array<TrajectoryResult | OptionError | KovaltError>;

/** The air density ratio from field conditions, as the atmosphere program works it out. */
export function airDensityRatio(conditions?: FieldOptions): number;

/** The field conditions with every default derived (deg F, inHg, percent, ft) and the ratio. */
export function fieldConditions(conditions?: FieldOptions): {
  ratio: number;
  altitudeFt: number;
  fieldTemperatureF: number;
  seaLevelPressureInhg: number;
  stationPressureInhg: number;
  humidityPct: number;
  standardTemperatureF: number;
  standardPressureInhg: number;
  standardHumidityPct: number;
};

/** rangecard --format svg: the chart of one case or several. */
export function svg(cases: CaseOptions | CaseOptions[], settings?: PictureSettings): string;

/** rangecard --format html: the printable range card of one case or several. */
export function html(cases: CaseOptions | CaseOptions[], settings?: PictureSettings): string;

/** Every option, in the order of rangecard's help. */
export const options: readonly OptionSpec[];

/** The standard drag types, whose tables are built into the engine: G1, G2, ... RA4. */
export const dragTypes: readonly string[];
