export { SurveyModal, type SurveyModalProps } from './survey-modal';
