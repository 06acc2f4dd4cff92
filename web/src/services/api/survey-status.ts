// The survey status from the wire: a survey is shown only when the service
// asks for one with a question to put.
import { isRecord, text } from './answer-fields';
import type { SurveyStatus } from './types';

export function readSurveyStatus(answer: unknown): SurveyStatus {
  const fields = isRecord(answer) ? answer : {};
  const question = text(fields.question);
  return {
    should_show: fields.should_show === true && question !== undefined,
    question: question ?? '',
    days_since_signup: fields.days_since_signup as number,
    attempt_number: fields.attempt_number as number,
  };
}
